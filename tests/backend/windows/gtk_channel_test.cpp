// The page-to-native command channel on real web views.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "gtk_test_support.h"
#include "support/http_server.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// A body of n bytes in the pattern the "cache" command checks.
std::string patterned(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + (i >> 12)) & 0xFF);
  return out;
}

class GtkChannel : public ::testing::Test {
 protected:
  std::vector<PageCall> calls;
  // The body and reply of the last "hold" call, which is never answered.
  std::shared_ptr<BodyStream> held;
  Reply held_reply;
  platform::WebView* view = nullptr;
  std::string label;

  void SetUp() override {
    label = std::string("chan-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    platform().web.set_command_handler([this](PageCall call, Reply reply) {
      calls.push_back(call);
      if (call.command == "echo") {
        reply.resolve(call.args_json);
      } else if (call.command == "later") {
        // Answered from another thread, a little later.
        std::thread([reply] {
          std::this_thread::sleep_for(200ms);
          reply.resolve("{\"late\":true}");
        }).detach();
      } else if (call.command == "cache") {
        // A raw body comes unread; it is read off the UI thread, as the commands read it.
        std::thread([call, reply] {
          nlohmann::json h = nlohmann::json::object();
          for (auto& [k, v] : call.headers) h[k] = v;
          std::string body = call.body;
          if (call.body_stream) {
            auto read = read_body_stream(*call.body_stream);
            if (!read) return reply.reject("unread: " + read.error());
            body.assign(read->begin(), read->end());
          }
          bool pattern = true;
          for (size_t i = 0; i < body.size() && pattern; ++i)
            pattern = static_cast<unsigned char>(body[i]) == ((i * 7 + (i >> 12)) & 0xFF);
          reply.resolve(nlohmann::json{{"len", body.size()},
                                       {"pattern", pattern},
                                       {"raw", call.raw},
                                       {"streamed", !!call.body_stream},
                                       {"headers", h},
                                       {"args", call.raw ? std::string() : call.args_json}}
                            .dump());
        }).detach();
      } else if (call.command == "hold") {
        held = call.body_stream;
        held_reply = reply;
      } else {
        reply.reject("forbidden");
      }
    });
  }
  void TearDown() override {
    platform().web.set_command_handler({});
    if (auto* w = platform().windows.window(label)) w->destroy();
  }
  // What the page's call recorded under `key` answered.
  nlohmann::json result(const std::string& key) {
    return nlohmann::json::parse(eval_json(*view, "__r." + key).value_or("{}"));
  }
  // The "cache" command's answer to a patterned body of n bytes that it read whole, as a stream.
  static void expect_whole_body(const nlohmann::json& got, size_t n,
                                const nlohmann::json& headers) {
    ASSERT_TRUE(got.contains("ok")) << got.dump();
    EXPECT_EQ(got["ok"]["len"], n);
    EXPECT_EQ(got["ok"]["pattern"], true);
    EXPECT_EQ(got["ok"]["streamed"], true);
    EXPECT_EQ(got["ok"]["headers"], headers);
  }
  void open(const std::string& url) {
    auto* w =
        platform().windows.create_window({.label = label, .title = label, .size = {600, 400}});
    ASSERT_NE(w, nullptr);
    bool loaded = false;
    view = w->add_web_view({.label = label + "-v", .url = url, .data = DataStore::ephemeral});
    ASSERT_NE(view, nullptr);
    view->handlers().load_finished = [&loaded](const std::string&) { loaded = true; };
    ASSERT_TRUE(run_until([&] { return loaded; }));
    view->handlers().load_finished = nullptr;
  }
};

constexpr const char* kCallerPage = R"(<!doctype html><script>
window.__r = {};
function rec(k, p) { p.then(v => { __r[k] = {ok: v}; }, e => { __r[k] = {err: e}; }); }
</script>)";

TEST_F(GtkChannel, PageGetsTheValueOrTheExactErrorString) {
  app_pages()["localhost/call.html"] = {kCallerPage};
  open("qmapp://localhost/call.html?x=1");
  ASSERT_TRUE(eval_json(*view,
                        "(rec('echo', __QM_INVOKE__('echo', {a: [1, 'two']})),"
                        " rec('refused', __QM_INVOKE__('nope', {})),"
                        " rec('later', __QM_INVOKE__('later')), 1)"));
  EXPECT_EQ(wait_for_json(*view, "Object.keys(__r).length", "3"), "3");
  EXPECT_EQ(eval_json(*view, "__r.echo"), R"({"ok":{"a":[1,"two"]}})");
  EXPECT_EQ(eval_json(*view, "__r.refused"), R"({"err":"forbidden"})");
  EXPECT_EQ(eval_json(*view, "__r.later"), R"({"ok":{"late":true}})");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].command, "echo");
  EXPECT_EQ(calls[0].web_view_label, label + "-v");
  EXPECT_EQ(calls[0].window_label, label);
  EXPECT_EQ(calls[0].page_url, "qmapp://localhost/call.html?x=1");
  EXPECT_FALSE(calls[0].raw);
}

TEST_F(GtkChannel, IframesOfAnyOriginGetNothingThrough) {
  // Every way a frame might try on its own: its own entry point, the handler, posting to the top
  // window, and (cross origin) the parent's entry point. A same-origin frame can script its
  // parent at will, which makes it the parent; the web gives no boundary there.
  const std::string attempts = R"(<!doctype html><script>
var tries = [];
function t(name, f) { try { var p = f(); tries.push(name + ':ran');
  if (p && p.then) p.then(() => parent.postMessage({leak: name}, '*'), () => {}); }
  catch (e) { tries.push(name + ':threw'); } }
t('own', () => window.__QM_INVOKE__('echo', {from: 'frame'}));
t('handler', () => window.webkit.messageHandlers.qm_invoke.postMessage({cmd: 'echo', origin: location.origin, args: '{}'}));
t('post-parent', () => parent.postMessage({__qm: 'call', id: 1, cmd: 'echo', args: '{}'}, '*'));
t('post-top', () => top.postMessage({__qm: 'call', id: 2, cmd: 'echo', args: '{}'}, '*'));
if (location.host !== 'localhost') t('parent-entry', () => parent.__QM_INVOKE__('echo', {from: 'cross'}));
parent.postMessage({tries: tries, where: location.origin}, '*');
</script>)";
  app_pages()["localhost/frame.html"] = {attempts};
  app_pages()["elsewhere/frame.html"] = {attempts};
  app_pages()["localhost/frames.html"] = {R"(<!doctype html><script>
window.__reports = []; window.__leaks = [];
addEventListener('message', e => { if (e.data && e.data.tries) __reports.push(e.data);
  if (e.data && e.data.leak) __leaks.push(e.data.leak); });
</script><iframe src="qmapp://localhost/frame.html"></iframe>
<iframe src="qmapp://elsewhere/frame.html"></iframe>)"};
  open("qmapp://localhost/frames.html");
  EXPECT_EQ(wait_for_json(*view, "__reports.length", "2"), "2");
  // Calls the frames made are in before the page's tasks since have run; the pause is for
  // anything that did get through and is still on its way back.
  ASSERT_TRUE(round_trip(*view));
  pump(1500ms);
  EXPECT_TRUE(calls.empty()) << calls.size() << " calls reached the handler";
  EXPECT_EQ(eval_json(*view, "__leaks.length"), "0");
  // Cross origin, the parent's entry point is out of reach altogether.
  auto cross = eval_json(*view, "__reports.find(r => r.where === 'qmapp://elsewhere').tries");
  ASSERT_TRUE(cross);
  EXPECT_NE(cross->find("parent-entry:threw"), std::string::npos) << *cross;
  EXPECT_NE(cross->find("own:threw"), std::string::npos) << *cross;
}

TEST_F(GtkChannel, RawBodyOfSeveralMebibytesArrivesIntactWithItsHeaders) {
  app_pages()["localhost/raw.html"] = {kCallerPage};
  open("qmapp://localhost/raw.html");
  const size_t n = 6 * 1024 * 1024 + 13;
  std::string js =
      "(function(){ var n = " + std::to_string(n) +
      "; var u = new Uint8Array(n);"
      " for (var i = 0; i < n; i++) u[i] = (i * 7 + (i >> 12)) & 255;"
      " rec('raw', __QM_INVOKE__('cache', u, {'X-Doc-Handle': 'h-1', 'x-doc-version': '7'}));"
      " return 1; })()";
  ASSERT_TRUE(eval_json(*view, js));
  EXPECT_EQ(wait_for_json(*view, "!!__r.raw", "true", 120s), "true");
  auto got = nlohmann::json::parse(eval_json(*view, "__r.raw").value_or("{}"));
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(got["ok"]["len"], n);
  EXPECT_EQ(got["ok"]["pattern"], true);
  EXPECT_EQ(got["ok"]["raw"], true);
  EXPECT_EQ(got["ok"]["streamed"], true);
  EXPECT_EQ(got["ok"]["headers"],
            (nlohmann::json{{"x-doc-handle", "h-1"}, {"x-doc-version", "7"}}));
}

// A response handed over as it arrives: its body reaches the command whole, in order, while the
// page is still receiving it; one that breaks off ends the call with the command's answer to
// that, and the rest is never read.
TEST_F(GtkChannel, AResponseBodyArrivesAsItComesOrEndsTheCallWhereItBreaksOff) {
  app_pages()["localhost/stream.html"] = {kCallerPage};
  open("qmapp://localhost/stream.html");
  const size_t n = 5 * 1024 * 1024 + 3;
  const std::string js = "(function(){ var n = " + std::to_string(n) + R"(;
    // Pieces of uneven sizes, a few at a time, as a network gives them; `breakAt` stops there.
    function body(breakAt) {
      var at = 0;
      return new ReadableStream({ pull: function (c) {
        return new Promise(function (done) { setTimeout(done, 5); }).then(function () {
          if (at >= breakAt) { c.error(new Error('cut')); return; }
          if (at >= n) { c.close(); return; }
          var m = Math.min(n - at, 70000 + (at % 50000));
          var u = new Uint8Array(m);
          for (var i = 0; i < m; i++) u[i] = ((at + i) * 7 + ((at + i) >> 12)) & 255;
          at += m;
          c.enqueue(u);
        });
      } });
    }
    rec('whole', __QM_INVOKE__('cache', new Response(body(Infinity), {headers: {'content-length': String(n)}}),
        {'x-doc-version': '8'}));
    rec('cut', __QM_INVOKE__('cache', new Response(body(3 * 1024 * 1024)), {}));
    rec('empty', __QM_INVOKE__('cache', new Response(new Uint8Array(0)), {}));
    return 1; })())";
  ASSERT_TRUE(eval_json(*view, js));
  EXPECT_EQ(wait_for_json(*view, "Object.keys(__r).length", "3", 120s), "3");
  expect_whole_body(result("whole"), n, {{"x-doc-version", "8"}});
  EXPECT_EQ(result("cut"), (nlohmann::json{{"err", "unread: the page stopped sending the body"}}));
  const auto empty = result("empty");
  ASSERT_TRUE(empty.contains("ok")) << empty.dump();
  EXPECT_EQ(empty["ok"]["len"], 0);
}

// A request the bridge fetches for the page: its body reaches the command whole, with the header
// its answer names, even where the page's own policy allows it no connection; a failed answer
// names its status and error, and another origin's address is never fetched.
TEST_F(GtkChannel, ARequestIsFetchedByTheBridgeAndItsBodyArrivesWithTheHeaderItsAnswerNames) {
  const size_t n = 3 * 1024 * 1024 + 5;
  const std::string file = patterned(n);
  app_pages()["localhost/fetch.html"] = {
      kCallerPage, "text/html", {{"Content-Security-Policy", "connect-src 'none'"}}};
  app_pages()["localhost/file.bin"] = {
      file, "application/octet-stream", {{"x-wopi-itemversion", "12"}}};
  app_pages()["localhost/gone.bin"] = {R"({"error":"not_found"})", "application/json", {}, 404};
  app_pages()["elsewhere/file.bin"] = {file, "application/octet-stream"};
  open("qmapp://localhost/fetch.html");
  ASSERT_TRUE(eval_json(*view, R"((function(){
    var take = {'x-doc-version': 'x-wopi-itemversion'};
    rec('file', __QM_INVOKE__('cache', new Request('/file.bin'),
        {'x-doc-version': '1', 'x-doc-handle': 'h-3'}, take));
    rec('unnamed', __QM_INVOKE__('cache', new Request('/file.bin'), {'x-doc-version': '1'}, {}));
    rec('gone', __QM_INVOKE__('cache', new Request('/gone.bin'), {'x-doc-version': '1'}, take));
    rec('elsewhere', __QM_INVOKE__('cache', new Request('qmapp://elsewhere/file.bin'), {}, take));
    return 1; })())"));
  EXPECT_EQ(wait_for_json(*view, "Object.keys(__r).length", "4", 120s), "4");
  expect_whole_body(result("file"), n, {{"x-doc-handle", "h-3"}, {"x-doc-version", "12"}});
  EXPECT_EQ(result("unnamed")["ok"]["headers"], (nlohmann::json{{"x-doc-version", "1"}}));
  EXPECT_EQ(result("gone"), (nlohmann::json{{"err", "fetch failed: HTTP 404 not_found"}}));
  EXPECT_EQ(result("elsewhere"), (nlohmann::json{{"err", "invalid body"}}));
  EXPECT_EQ(calls.size(), 2u);
}

// Over http the backend fetches a request itself, with the cookies of the view's own session: the
// page's document never loads it, the body reaches the command whole with the header its answer
// names, a failed answer names its status and error, and another origin is never asked. A POST
// is fetched so only when it sends no body; any other method is refused.
TEST_F(GtkChannel, ARequestOverHttpIsFetchedByTheBackendWithTheCookiesOfThePagesSession) {
  const size_t n = 3 * 1024 * 1024 + 5;
  const std::string file = patterned(n);
  TestHttpServer elsewhere([&](const TestRequest&) { return TestResponse{200, {}, file}; });
  TestHttpServer server([&](const TestRequest& r) -> TestResponse {
    const std::string path = r.path();
    if (path == "/page") {
      return {200,
              {{"Content-Type", "text/html"}, {"Set-Cookie", "qm_s=t0ken; Path=/; HttpOnly"}},
              kCallerPage};
    }
    if (path == "/file.bin") return {200, {{"x-wopi-itemversion", "12"}}, file};
    if (path == "/convert.bin" && r.method == "POST") {
      return {200, {{"x-wopi-itemversion", "13"}}, file};
    }
    if (path == "/gone.bin") {
      return {404, {{"Content-Type", "application/json"}}, R"({"error":"not_found"})"};
    }
    return {404, {}, ""};
  });
  open(server.url("/page"));
  ASSERT_TRUE(eval_json(*view, R"((function(){
    var take = {'x-doc-version': 'x-wopi-itemversion'};
    rec('file', __QM_INVOKE__('cache', new Request('/file.bin', {headers: {'x-doc-handle': 'h-3'}}),
        {'x-doc-version': '1', 'x-doc-handle': 'h-3'}, take));
    rec('gone', __QM_INVOKE__('cache', new Request('/gone.bin'), {'x-doc-version': '1'}, take));
    rec('elsewhere', __QM_INVOKE__('cache', new Request(')" +
                                   elsewhere.url("/file.bin") +
                                   R"('), {}, take));
    rec('converted', __QM_INVOKE__('cache', new Request('/convert.bin', {method: 'POST'}),
        {'x-doc-version': '1'}, take));
    rec('posted', __QM_INVOKE__('cache', new Request('/convert.bin', {method: 'POST', body: 'x'}),
        {}, take));
    rec('put', __QM_INVOKE__('cache', new Request('/convert.bin', {method: 'PUT'}), {}, take));
    return 1; })())"));
  EXPECT_EQ(wait_for_json(*view, "Object.keys(__r).length", "6", 120s), "6");
  expect_whole_body(result("file"), n, {{"x-doc-handle", "h-3"}, {"x-doc-version", "12"}});
  EXPECT_EQ(result("gone"), (nlohmann::json{{"err", "fetch failed: HTTP 404 not_found"}}));
  EXPECT_EQ(result("elsewhere"), (nlohmann::json{{"err", "invalid body"}}));
  expect_whole_body(result("converted"), n, {{"x-doc-version", "13"}});
  EXPECT_EQ(result("posted"), (nlohmann::json{{"err", "invalid body"}}));
  EXPECT_EQ(result("put"), (nlohmann::json{{"err", "invalid body"}}));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(elsewhere.requests().empty());
  const auto asked = server.requests("/file.bin");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("cookie"), "qm_s=t0ken");
  EXPECT_EQ(asked[0].header("x-doc-handle"), "h-3");
  EXPECT_EQ(asked[0].header("user-agent"), view->user_agent());
  const auto posted = server.requests("/convert.bin");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].body, "");
  EXPECT_EQ(posted[0].header("cookie"), "qm_s=t0ken");
  EXPECT_EQ(posted[0].header("origin"), "http://127.0.0.1:" + std::to_string(server.port()));
  // The page's document loaded none of the files.
  EXPECT_EQ(eval_json(*view,
                      "performance.getEntriesByType('resource')"
                      ".filter(e => e.name.indexOf('.bin') >= 0).length"),
            "0");
}

// A window that closes while the body of its request arrives: the body's reading ends at once.
TEST_F(GtkChannel, ClosingTheWindowEndsTheFetchOfItsRequest) {
  TestHttpServer server([&](const TestRequest& r) -> TestResponse {
    if (r.path() == "/page") return {200, {{"Content-Type", "text/html"}}, kCallerPage};
    // About 50 s in all.
    return {.status = 200,
            .body = std::string(1 << 20, 'x'),
            .trickle_bytes = 1024,
            .trickle_every = 50ms};
  });
  open(server.url("/page"));
  ASSERT_TRUE(
      eval_json(*view, "(rec('slow', __QM_INVOKE__('hold', new Request('/slow.bin'))), 1)"));
  ASSERT_TRUE(run_until([&] { return held != nullptr; }));
  std::atomic<bool> read{false};
  std::string error;
  std::thread reader([&] {
    auto whole = read_body_stream(*held);
    error = whole ? "read whole" : whole.error();
    read = true;
  });
  platform().windows.window(label)->destroy();
  EXPECT_TRUE(run_until([&] { return read.load(); }, 30s));
  reader.join();
  EXPECT_EQ(error, "cancelled");
}

// A body sent as JSON ({"data": Base64}) carries its request headers as a raw one does; JSON
// longer than the largest body as Base64 is refused before it is handed on.
TEST_F(GtkChannel, AJsonBodyArrivesWithItsHeadersAndAnOversizedOneIsRefused) {
  app_pages()["localhost/json.html"] = {kCallerPage};
  open("qmapp://localhost/json.html");
  const std::string js =
      "(function(){ rec('json', __QM_INVOKE__('cache', {data: 'AAE='},"
      " {'X-Doc-Handle': 'h-2', 'x-doc-version': '9'}));"
      " rec('big', __QM_INVOKE__('cache', {data: 'A'.repeat(" +
      std::to_string(kMaxArgsText) + ")}, {'x-doc-handle': 'h-2'})); return 1; })()";
  ASSERT_TRUE(eval_json(*view, js));
  EXPECT_EQ(wait_for_json(*view, "!!__r.json && !!__r.big", "true", 120s), "true");
  auto got = nlohmann::json::parse(eval_json(*view, "__r.json").value_or("{}"));
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(got["ok"]["raw"], false);
  EXPECT_EQ(got["ok"]["args"], R"({"data":"AAE="})");
  EXPECT_EQ(got["ok"]["headers"],
            (nlohmann::json{{"x-doc-handle", "h-2"}, {"x-doc-version", "9"}}));
  EXPECT_EQ(eval_json(*view, "__r.big"), R"({"err":"too large"})");
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(GtkChannel, CommittedUrlDecidesNotThePage) {
  // A page that rewrites its own URL with pushState keeps its origin; the invocation carries the
  // URL the engine reports, and a page cannot smuggle another origin in.
  app_pages()["localhost/push.html"] = {kCallerPage};
  open("qmapp://localhost/push.html");
  ASSERT_TRUE(eval_json(*view,
                        "(history.pushState({}, '', '/moved.html'),"
                        " rec('a', __QM_INVOKE__('echo', {})), 1)"));
  EXPECT_EQ(wait_for_json(*view, "!!__r.a", "true"), "true");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].page_url, view->url());
  EXPECT_EQ(calls[0].page_url, "qmapp://localhost/moved.html");
  // The page cannot redefine the entry point nor forge a reply to itself that resolves a call.
  EXPECT_EQ(eval_json(*view,
                      "(function(){ try { window.__QM_INVOKE__ = null; } catch (e) {}"
                      " return typeof window.__QM_INVOKE__; })()"),
            "\"function\"");
}

}  // namespace
}  // namespace qm::platform::gtk::testing
