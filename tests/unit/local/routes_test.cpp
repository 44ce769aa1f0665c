// The route table over a real loopback listener, with recording stand-ins for the parts behind it.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "local/routes/document_page.h"
#include "local/routes/engine_paths.h"
#include "local/routes/local_routes.h"
#include "local/transport/response_writer.h"
#include "loopback_client.h"

namespace qm::local {
namespace {

// Each part answers its name and what it was given, and keeps the paths it saw.
class Recorder final : public LocalDocumentHandles,
                       public EngineProxy,
                       public LocalFilesApi,
                       public WopiHost {
 public:
  // Knows a single handle, so the rows can show one request let through with h-local and the same
  // one refused with h-other.
  bool local_route_handle(std::string_view handle) override { return handle == "h-local"; }
  // Answers the path alone, still undecoded: the row with "?a=1" expects no query, and "a%20b.js"
  // keeps its escape.
  void proxy(Connection& c, const LocalRequest& r) override { answer(c, "proxy " + r.path); }
  // The path after /v1/office/files/ arrives as `rest`, and the handle comes from the x-doc-handle
  // header, so the row expects "files h-local abc/open".
  void serve(Connection& c, const LocalRequest&, std::string_view handle, std::string_view rest,
             BodyBudget&) override {
    answer(c, "files " + std::string(handle) + " " + std::string(rest));
  }
  void serve(Connection& c, const LocalRequest& r, BodyBudget&) override {
    answer(c, "wopi " + r.path);
  }
  // Returns a copy made under the lock, because the listener serves connections on other threads
  // than the test's.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Records before it writes, so a path is already in seen_ when the client has its answer. The
  // inner block ends the lock first, and no socket write happens while it is held.
  void answer(Connection& c, const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(what);
    }
    write_response(c, 200, "text/plain", {}, what);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(LocalRoutesTable, EachPathReachesItsPart) {
  // The order of these three matters: `running` is destroyed first and waits for its connections,
  // which may still use `routes` and `parts`.
  Recorder parts;
  LocalRoutes routes(parts, parts, parts, parts);
  testing::RunningHost running(routes);
  const std::string host = running.host_header();
  // `extra` holds further header lines, each with its own line end, and `body` is the whole body
  // expected.
  struct Row {
    std::string line, extra, body;
  } rows[] = {
      {"GET /docs/browser/x/editor.html?a=1", "", "proxy /docs/browser/x/editor.html"},
      {"POST /docs/cool/ws", "", "proxy /docs/cool/ws"},
      {"GET /docs/cool/getMetrics/x", "", R"({"error":"forbidden"})"},
      {"GET /docs/cool/getmetrics/x", "", "proxy /docs/cool/getmetrics/x"},  // case-sensitive
      {"GET /docs//cool/getMetrics", "", R"({"error":"forbidden"})"},
      {"GET /docs/x/../cool/adminws", "", R"({"error":"forbidden"})"},
      {"GET /docs/cool/%63onvert-to/pdf", "", R"({"error":"forbidden"})"},
      {"GET /docs/../desktop/doc", "", R"({"error":"forbidden"})"},
      {"GET /docs/a%5cb", "", R"({"error":"forbidden"})"},
      {"GET /docs/a%00b", "", R"({"error":"forbidden"})"},
      // Spellings the engine may read otherwise than the prefix test does.
      {"GET /docs/cool/adminws/..", "", R"({"error":"forbidden"})"},
      {"GET /docs/cool/adminws/.", "", R"({"error":"forbidden"})"},
      {"GET /docs/x/%2E%2E/y", "", R"({"error":"forbidden"})"},
      {"GET /docs/cool%2fadminws", "", R"({"error":"forbidden"})"},
      {"GET /docs/cool/%252e%252e/x", "", R"({"error":"forbidden"})"},
      {"GET /docs/cool%C0%AFadminws", "", R"({"error":"forbidden"})"},
      {"GET /docs/browser/x/a%20b.js", "", "proxy /docs/browser/x/a%20b.js"},
      {"GET /desktop/doc?x=1", "", std::string(document_page_html())},
      {"POST /desktop/doc", "", R"({"error":"not_found"})"},
      {"GET /wopi/files/abc/contents", "", "wopi /wopi/files/abc/contents"},
      {"POST /v1/office/files/abc/open", "x-doc-handle: h-local\r\n", "files h-local abc/open"},
      {"POST /v1/office/files/abc/open", "x-doc-handle: h-other\r\n",
       R"({"error":"unauthorized"})"},
      {"POST /v1/office/files/abc/open", "", R"({"error":"unauthorized"})"},
      {"GET /elsewhere", "", R"({"error":"not_found"})"},
      {"NOBLANK", "", R"({"error":"not_found"})"},
  };
  // Since " HTTP/1.1" is appended to each line, "NOBLANK" arrives with HTTP/1.1 as its second
  // word, which is taken as the path and matches no route.
  for (const Row& r : rows) {
    EXPECT_EQ(testing::body_of(running.ask(r.line + " HTTP/1.1\r\n" + host + r.extra + "\r\n")),
              r.body)
        << r.line;
  }
  // Only six rows reach a part. The forbidden, unauthorized and not_found answers and the page
  // come from the routes themselves, so a refused path showing up here means the engine was asked.
  // The order is that of the rows, as each ask waits for its answer.
  EXPECT_EQ(parts.seen(), (std::vector<std::string>{
                              "proxy /docs/browser/x/editor.html", "proxy /docs/cool/ws",
                              "proxy /docs/cool/getmetrics/x", "proxy /docs/browser/x/a%20b.js",
                              "wopi /wopi/files/abc/contents", "files h-local abc/open"}));

  const std::string page = running.ask("GET /desktop/doc HTTP/1.1\r\n" + host + "\r\n");
  // Compared up to and including the blank line, so an added, missing or moved header fails. A
  // change to the page's length has to be made both in this Content-Length and in the size check
  // below.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 362\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
      "Content-Security-Policy: default-src 'none'; script-src 'none'; style-src 'self' "
      "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
      "frame-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'\r\n\r\n";
  EXPECT_EQ(page.substr(0, head.size()), head);
  const std::string body = testing::body_of(page);
  EXPECT_EQ(body.size(), 362u);
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n<html lang=\"en\">")) << body;
  EXPECT_NE(body.find("<title>Quillmark Docs</title>"), std::string::npos);
  EXPECT_TRUE(body.ends_with("<body></body>\n</html>\n")) << body;
}

TEST(EnginePaths, Normalized) {
  // Escapes are decoded before dot segments are resolved, so "/docs/%2e%2e/x" leaves /docs and
  // gives "/x". In "/docs/./a/../b/" the dot goes, ".." removes a, and the last slash stays.
  // Climbing above the root or a backslash gives nullopt, while an empty path becomes "/".
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"/docs/a/b", "/docs/a/b"},
      {"//docs///a", "/docs/a"},
      {"/docs/./a/../b/", "/docs/b/"},
      {"/docs/%2e%2e/x", "/x"},
      {"/..", std::nullopt},
      {"/docs/a\\b", std::nullopt},
      {"", "/"},
  };
  // Compares optionals, so a refused path and a path of any text can never be taken for each
  // other.
  for (const auto& [raw, want] : rows) EXPECT_EQ(normalized_path(raw), want) << raw;
}

}  // namespace
}  // namespace qm::local
