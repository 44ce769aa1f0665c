/*
 * Serves the engine's file calls. The path gives the file id and whether its contents are meant,
 * and the access token is checked before the method is looked at or the file fetched. GET then
 * answers from the registry's entry, while a PUT of the contents goes through put_file, where the
 * registry decides whether the bytes are kept.
 */
#include "local/wopi/local_wopi_host.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "local/files/wopi_time.h"
#include "local/transport/request_reader.h"
#include "local/transport/response_writer.h"
#include "local/wopi/check_file_info.h"
#include "util/json_text.h"
#include "util/text.h"

namespace qm::local {
namespace {

void empty_answer(Connection& connection, int status) {
  write_response(connection, status, "text/plain", {}, {});
}

}  // namespace

void LocalWopiHost::serve(Connection& connection, const LocalRequest& request, BodyBudget& bodies) {
  constexpr std::string_view kPrefix = "/wopi/files/";
  // The caller must route only paths below the prefix here: substr throws when the path is shorter
  // than its 12 characters.
  std::string_view rest = std::string_view(request.path).substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  // "/wopi/files/ab/contents" gives the id "ab" and `contents` true; without a slash the whole
  // remainder is the id.
  const std::string id(rest.substr(0, slash));
  const bool contents = slash != std::string_view::npos;
  if (contents && rest.substr(slash + 1) != "contents") {
    write_json_error(connection, 404, "not_found");
    return;
  }
  const auto token = request.query.find("access_token");
  // A missing token is checked as an empty one, so both take the same way to the 401.
  if (!files_.token_matches(id, token == request.query.end() ? "" : token->second)) {
    empty_answer(connection, 401);
    return;
  }
  if (request.method == "GET") {
    const auto file = files_.find(id);
    if (!file) {
      write_json_error(connection, 404, "not_found");
    } else if (contents) {
      write_response(connection, 200, "application/octet-stream",
                     {{"X-WOPI-ItemVersion", std::to_string(file->version)}}, *file->content);
    } else {
      write_response(connection, 200, "application/json", {},
                     check_file_info_json(*file, host_port_, user_name_));
    }
    return;
  }
  if (request.method != "POST") {
    empty_answer(connection, 404);
    return;
  }
  // The lock family and every other file operation: accepted, nothing changes.
  if (!contents) {
    empty_answer(connection, 200);
    return;
  }
  const auto override_ = header_value(request, "X-WOPI-Override");
  // Decided before the body is read, so an unsupported operation takes nothing from the body
  // budget.
  if (!override_ || !util::ascii_iequals(*override_, "PUT")) {
    empty_answer(connection, 501);
    return;
  }
  put_file(connection, request, id, bodies);
}

void LocalWopiHost::put_file(Connection& connection, const LocalRequest& request,
                             const std::string& id, BodyBudget& bodies) {
  RequestBody body = read_request_body(connection, request, bodies);
  // Every read failure ends here, whatever its text, so a body cut short never reaches the
  // registry.
  if (body.error) {
    empty_answer(connection, 413);
    return;
  }
  // Either spelling of the header is taken, the "cool" one first; with neither, save receives no
  // stamp.
  auto stamp = header_value(request, "x-cool-wopi-timestamp");
  if (!stamp) stamp = header_value(request, "x-lool-wopi-timestamp");
  const auto saved = files_.save(id, std::move(body.bytes), stamp);
  using Outcome = FileRegistry::Saved::Outcome;
  // Each outcome writes its own answer and there is no default, so a new outcome needs a case or
  // the request goes unanswered.
  switch (saved.outcome) {
    case Outcome::gone:
      write_json_error(connection, 404, "not_found");
      return;
    case Outcome::stale:
      write_json(connection, 409, {{"COOLStatusCode", 1010}, {"LOOLStatusCode", 1010}});
      return;
    case Outcome::saved:
      write_response(
          connection, 200, "application/json",
          {{"X-WOPI-ItemVersion", std::to_string(saved.version)}},
          util::json_text(nlohmann::json{{"LastModifiedTime", wopi_time(saved.modified_ms)}}));
      return;
  }
}

}  // namespace qm::local
