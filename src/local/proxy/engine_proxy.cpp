#include "local/proxy/engine_proxy.h"

#include <sstream>
#include <thread>
#include <variant>

#include "local/proxy/forward_head.h"
#include "local/transport/request_reader.h"
#include "local/transport/response_writer.h"
#include "util/text.h"

namespace qm::local {
namespace {

// Copies what `from` sends to `to` until `from` ends or fails.
void copy_all(Connection& from, Connection& to) {
  std::string buffer;
  while (true) {
    buffer.clear();
    const auto read = from.read_some(buffer, 64 * 1024);
    if (read.error || read.bytes == 0) return;
    if (to.write_all(buffer)) return;
  }
}

// The body as one chunk and the last one, for a head that still says "chunked".
std::string one_chunk(const std::string& body) {
  std::ostringstream size;
  size << std::hex << body.size();
  std::string out;
  if (!body.empty()) out = size.str() + "\r\n" + body + "\r\n";
  return out + "0\r\n\r\n";
}

}  // namespace

void LocalEngineProxy::proxy(Connection& client, const LocalRequest& request) {
  const auto port = engine_.running_port();
  if (!port) {
    write_json_error(client, 503, "office_unavailable");
    return;
  }
  const bool upgrade = header_value(request, "upgrade").has_value();
  RequestBody body;
  std::string sent_body;
  if (!upgrade) {
    body = read_request_body(client, request, bodies_);
    if (body.error) {
      if (*body.error == "body too large") write_json_error(client, 413, "too_large");
      return;
    }
    const auto encoding = header_value(request, "Transfer-Encoding");
    const bool chunked =
        encoding && util::ascii_lower(*encoding).find("chunked") != std::string::npos;
    sent_body = chunked ? one_chunk(body.bytes) : std::move(body.bytes);
  }
  auto connected = connect_loopback(*port);
  if (!connected.connection) return;
  Connection& engine = *connected.connection;
  const std::string head = upgrade ? request.head : forward_request_head(request.head);
  if (engine.write_all(head) || engine.write_all(sent_body)) return;

  auto answer = read_request_head(engine, read_timeout_);
  auto* got = std::get_if<RequestHead>(&answer);
  if (!got) {
    client.cut();
    return;
  }
  if (!(upgrade && is_switching_protocols(got->head))) {
    if (client.write_all(forward_request_head(got->head)) || client.write_all(got->rest)) return;
    copy_all(engine, client);
    client.finish();
    return;
  }
  // Switched: the editor's session lives as long as the engine keeps it, however quiet.
  engine.clear_read_timeout();
  client.clear_read_timeout();
  if (client.write_all(got->head) || client.write_all(got->rest)) return;
  if (!request.rest.empty() && engine.write_all(request.rest)) return;
  std::thread pump([&client, &engine] {
    copy_all(client, engine);
    engine.stop_sending();
  });
  copy_all(engine, client);
  client.cut();
  engine.cut();
  pump.join();
}

}  // namespace qm::local
