// The document commands on real web views: the caller is the web view the engine names, on the
// URL it committed, so one window's page cannot act for another and a frame cannot call at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/page_channel.h"
#include "docs/commands/command_table.h"
#include "docs/commands/document_commands.h"
#include "gtk_test_support.h"
#include "shell/windows/app_windows.h"
#include "support/http_server.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

const std::string kHandleA(32, 'a');
const std::string kHandleB(32, 'b');

// The local document host is the test server: its pages are local-engine document pages.
struct TestHost final : offline::LocalDocHost {
  explicit TestHost(int port) : port_(port) {}
  std::uint16_t port() override { return static_cast<std::uint16_t>(port_); }
  bool is_local_server_url(const util::Url& url) override {
    return url.scheme() == "http" && url.hostname() == "127.0.0.1" && url.port_number() == port_;
  }
  int port_;
};

struct NoActions final : docs::DocActions {
  void doc_action(const std::string&, std::string_view) override {}
  void finish_close(const std::string&) override {}
  void show_main(const std::string&) override {}
  void refresh_doc_title(const std::string&) override {}
};

class GtkDocs : public ::testing::Test {
 protected:
  GtkDocs()
      : server([this](const qm::testing::TestRequest& r) {
          qm::testing::TestResponse res;
          res.headers = {{"Content-Type", "text/html"}};
          res.body = r.path() == "/desktop/doc" ? page_body : "<!doctype html><p>other</p>";
          return res;
        }),
        host(server.port()) {
    for (auto [label, handle] : {std::pair{"doc-90", kHandleA}, {"doc-91", kHandleB}}) {
      docs::OpenDoc d;
      d.handle = handle;
      d.name = std::string(label) + ".docx";
      d.ext = "docx";
      d.local_engine = true;
      d.source = docs::DocSource::new_document();
      (*state.open_docs.lock())[label] = d;
    }
    for (core::CommandRow& row : docs::command_rows(commands)) {
      if (row.name == "doc_info") doc_info = std::move(row.run);
    }
    platform().web.set_command_handler([this](PageCall call, Reply reply) {
      ++calls;
      core::Invocation inv = app::from_channel(std::move(call), std::move(reply));
      if (inv.command == "doc_info") doc_info(inv);
    });
  }
  ~GtkDocs() override {
    platform().web.set_command_handler({});
    for (const char* l : {"doc-90", "doc-91"}) {
      if (auto* w = platform().windows.window(l)) w->destroy();
    }
  }

  platform::WebView* open(const std::string& label) {
    auto* w =
        platform().windows.create_window({.label = label, .title = label, .size = {500, 300}});
    if (!w) return nullptr;
    bool loaded = false;
    auto* view = w->add_web_view({.label = label, .data = DataStore::ephemeral});
    view->handlers().load_finished = [&loaded](const std::string&) { loaded = true; };
    shell::append_user_agent_token(*view, "1.4.3");
    view->navigate(server.url("/desktop/doc"));
    if (!run_until([&] { return loaded; })) return nullptr;
    view->handlers().load_finished = nullptr;
    return view;
  }

  std::string call_info(platform::WebView& view, const std::string& handle) {
    eval_json(view, "(window.__r=null, __QM_INVOKE__('doc_info', {handle: '" + handle +
                        "'}).then(v => { __r = {ok: v.name}; }, e => { __r = {err: e}; }), 1)");
    run_until([&] { return eval_json(view, "__r !== null") == "true"; });
    return eval_json(view, "__r").value_or("");
  }

  std::string page_body = "<!doctype html><title>doc</title>";
  qm::testing::TestHttpServer server;
  TestHost host;
  docs::Docs state;
  NoActions actions;
  docs::DocumentCommands commands{state, host, actions};
  std::function<void(core::Invocation&)> doc_info;
  int calls = 0;
};

TEST_F(GtkDocs, OneWindowsPageCannotPassAnothersCheck) {
  platform::WebView* a = open("doc-90");
  platform::WebView* b = open("doc-91");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(call_info(*a, kHandleA), R"({"ok":"doc-90.docx"})");
  EXPECT_EQ(call_info(*b, kHandleB), R"({"ok":"doc-91.docx"})");
  EXPECT_EQ(call_info(*b, kHandleA), R"({"err":"forbidden"})");
  EXPECT_EQ(call_info(*a, kHandleB), R"({"err":"forbidden"})");
}

TEST_F(GtkDocs, AFrameCannotCallAndTheUserAgentCarriesTheToken) {
  page_body = R"(<!doctype html><script>window.__tries = [];
addEventListener('message', e => { if (e.data && e.data.tries) __tries = e.data.tries; });
</script><iframe></iframe>)";
  platform::WebView* a = open("doc-90");
  ASSERT_TRUE(a);
  ASSERT_TRUE(eval_json(
      *a, R"((function(){var f=document.querySelector('iframe'); f.sandbox = 'allow-scripts';
    f.srcdoc = "<script>var t=[];function tr(n,f){try{f();t.push(n+':ran')}catch(e){t.push(n+':threw')}}" +
      "tr('own',()=>__QM_INVOKE__('doc_info',{handle:'" + 'a'.repeat(32) + "'}));" +
      "tr('parent',()=>parent.__QM_INVOKE__('doc_info',{handle:'" + 'a'.repeat(32) + "'}));" +
      "tr('post',()=>parent.postMessage({__qm:'call',id:9,cmd:'doc_info',args:'{}'},'*'));" +
      "parent.postMessage({tries:t},'*')<\/script>";
    return 1;})())"));
  EXPECT_EQ(wait_for_json(*a, "__tries.length", "3"), "3");
  pump(1500ms);
  EXPECT_EQ(calls, 0) << "a frame's call reached the commands";
  const auto tries = eval_json(*a, "__tries").value_or("");
  EXPECT_NE(tries.find("own:threw"), std::string::npos) << tries;
  EXPECT_NE(tries.find("parent:threw"), std::string::npos) << tries;
  const auto ua = eval_json(*a, "navigator.userAgent").value_or("");
  EXPECT_TRUE(ua.ends_with(" QuillMK-Desktop/1.4.3\"")) << ua;
}

}  // namespace
}  // namespace qm::platform::gtk::testing
