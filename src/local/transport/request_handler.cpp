/*
 * Takes one connection from raw bytes to a routed request: head read, parsed, checked against the
 * host's own port, then passed on. The body is still unread at that point, so the routes receive
 * the budget for it.
 */
#include "local/transport/request_handler.h"

#include <string>

#include "local/transport/local_urls.h"
#include "local/transport/request_reader.h"
#include "local/transport/response_writer.h"

namespace qm::local {

bool host_and_origin_allowed(const LocalRequest& request, std::uint16_t port) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const auto host = header_value(request, "Host");
  const bool host_ok =
      host &&
      (*host == own || (*host == kEngineWopiHost && request.path.starts_with("/wopi/files/")));
  if (!host_ok) return false;
  const auto origin = header_value(request, "Origin");
  // The match is exact, so an Origin of "null" is refused.
  return !origin || *origin == "http://" + own;
}

void RequestHandler::handle(Connection& connection) {
  auto head = read_request_head(connection, read_timeout_, head_deadline_);
  if (!head) return;
  const LocalRequest request = parse_request_head(std::move(head->head), std::move(head->rest));
  // Until set_port has run, every request that can be read gets the 403.
  if (port_ == 0 || !host_and_origin_allowed(request, port_)) {
    write_json_error(connection, 403, "forbidden");
    return;
  }
  routes_.route(connection, request, bodies_);
}

}  // namespace qm::local
