/*
 * Sends each request to the first handler whose path matches, and writes the refusals, the
 * document page and the 404 itself.
 */
#include "local/routes/local_routes.h"

#include "local/routes/document_page.h"
#include "local/routes/engine_paths.h"
#include "local/transport/response_writer.h"

namespace qm::local {

void LocalRoutes::route(Connection& connection, const LocalRequest& request, BodyBudget& bodies) {
  const std::string_view path = request.path;
  if (path.starts_with("/docs/")) {
    // Tested here because the engine proxy passes on whatever path it is given.
    if (is_refused_engine_path(path)) {
      write_json_error(connection, 403, "forbidden");
      return;
    }
    proxy_.proxy(connection, request);
    return;
  }
  // Another method on this path falls through to the 404.
  if (path == "/desktop/doc" && request.method == "GET") {
    write_response(connection, 200, "text/html; charset=utf-8",
                   {{"Content-Security-Policy", std::string(document_page_policy())}},
                   document_page_html());
    return;
  }
  if (path.starts_with("/wopi/files/")) {
    wopi_.serve(connection, request, bodies);
    return;
  }
  constexpr std::string_view kFiles = "/v1/office/files/";
  if (path.starts_with(kFiles)) {
    const auto handle = header_value(request, "x-doc-handle");
    // A missing header and an unknown handle get the same answer, before the files API sees the
    // request.
    if (!handle || !handles_.local_route_handle(*handle)) {
      write_json_error(connection, 401, "unauthorized");
      return;
    }
    files_.serve(connection, request, *handle, path.substr(kFiles.size()), bodies);
    return;
  }
  write_json_error(connection, 404, "not_found");
}

}  // namespace qm::local
