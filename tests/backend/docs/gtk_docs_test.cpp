// The document commands on real web views: the caller is the web view the engine names, on the
// URL it committed, so one window's page cannot act for another and a frame cannot call at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/page_channel.h"
#include "docs/commands/command_table.h"
#include "docs/commands/document_commands.h"
#include "docs/menu/doc_menu_table.h"
#include "docs/print/print_jobs.h"
#include "docs/print/print_windows.h"
#include "docs/tabs/tab_windows.h"
#include "gtk_test_support.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_user_folders.h"
#include "shell/windows/app_windows.h"
#include "support/http_server.h"
#include "support/test_files.h"
#include "util/url.h"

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
  struct NoSink final : docs::WriteBackSink, docs::ExportSink {
    void page_command(const std::string&, const std::string&) override {}
    void refresh_title(const std::string&) override {}
    void changed_on_disk(const std::string&) override {}
    void error_box(const std::string&, const std::string&, const std::string&) override {}
    void close_document(const std::string&) override {}
    void add_recent(const std::filesystem::path&) override {}
    void reload_from_disk(const std::string&, const std::string&) override {}
    void print_pdf(const std::string&, std::vector<std::uint8_t>) override {}
  } sink;
  docs::NotReadyOfflineCopies offline;
  docs::WriteBack write_back{state, sink, offline};
  platform::fake::FakeDialogs dialogs;
  platform::fake::FakeUserFolders folders;
  docs::DocExports exports{state, sink, dialogs, folders};
  struct NoTabActions final : docs::TabBarActions {
    void activate_doc_tab(const std::string&, const std::string&) override {}
    void request_close(const std::string&) override {}
    void new_same_main() override {}
  } tab_actions;
  docs::DocumentCommands commands{state, host, actions, write_back, exports, tab_actions};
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

// The print window's page: the job's PDF on the qmprint scheme, shown by the engine's own PDF
// viewer, and nothing once the job has gone.
TEST(GtkPrint, ThePrintJobShowsAsAPdfUntilItEnds) {
  static docs::PrintJobs jobs;
  static const bool registered =
      platform().web.register_scheme("qmprint", [](const SchemeRequest& r) {
        const auto url = util::Url::parse(r.url);
        return jobs.serve(url ? url->pathname() : "/");
      });
  ASSERT_TRUE(registered);
  std::string pdf = qm::testing::read_file(QM_TEST_DATA_DIR "/docs/print.pdf");
  ASSERT_TRUE(pdf.starts_with("%PDF"));
  const auto id = jobs.add(pdf);
  ASSERT_TRUE(id);
  auto* w = platform().windows.create_window(
      {.label = "docprint-" + *id, .title = "Print \u2014 Plan.docx", .size = {900, 1000}});
  ASSERT_NE(w, nullptr);
  auto* view = w->add_web_view({.label = "docprint-" + *id, .data = DataStore::ephemeral});
  std::string finished;
  view->handlers().load_finished = [&finished](const std::string& url) { finished = url; };
  // The print window's own filter stands before every load: the viewer still shows the job.
  struct NoShell final : docs::DocsShell {
    platform::Window* build_doc_window(const docs::DocWindowSpec&,
                                       docs::DocWindowPolicy&) override {
      return nullptr;
    }
    docs::UrlPlace place_of(const util::Url&) override { return docs::UrlPlace::blocked; }
    void open_url_external(const util::Url&) override {}
    void navigate_main(const std::string&) override {}
    void open_signin() override {}
    platform::WebView* add_doc_view(platform::Window&, const docs::DocViewSpec&,
                                    docs::DocWindowPolicy&) override {
      return nullptr;
    }
    void set_doc_tabs(bool) override {}
  } no_shell;
  struct NoMessages final : docs::DocWindows {
    bool create_doc_window(const docs::DocSource&, const std::string&, const std::string&,
                           const std::optional<std::string>&) override {
      return false;
    }
    void focus_document(const std::string&) override {}
    void show_message(const std::string&, const std::string&) override {}
  } no_messages;
  docs::PrintWindows print(no_shell, no_messages);
  std::vector<std::string> refused;
  view->handlers().navigation = [&](const NavigationRequest& r) {
    if (print.navigation(r) == docs::DocNavVerdict::allow) return NavigationDecision::allow;
    refused.push_back(r.url);
    return NavigationDecision::cancel;
  };
  const std::string url = "qmprint://localhost/" + *id + ".pdf";
  view->navigate(url);
  ASSERT_TRUE(run_until([&] { return !finished.empty(); }, 20s));
  EXPECT_EQ(finished, url);
  pump(2s);  // the viewer draws the page
  EXPECT_FALSE(screenshot("docs-print-window").empty());
  EXPECT_TRUE(refused.empty()) << refused.front();
  NavigationRequest elsewhere;
  elsewhere.url = "https://example.test/";
  EXPECT_EQ(print.navigation(elsewhere), docs::DocNavVerdict::refuse);
  jobs.remove(*id);
  EXPECT_EQ(jobs.serve("/" + *id + ".pdf").status, 404);
  w->destroy();
}

// Adds plain views of the test's own pages where the shell would add app views.
struct ViewShell final : docs::DocsShell {
  platform::Window* build_doc_window(const docs::DocWindowSpec&, docs::DocWindowPolicy&) override {
    return nullptr;
  }
  platform::WebView* add_doc_view(platform::Window& window, const docs::DocViewSpec& spec,
                                  docs::DocWindowPolicy&) override {
    auto* view = window.add_web_view(
        {.label = spec.label, .bounds = spec.bounds, .data = DataStore::ephemeral});
    if (view) view->navigate(spec.url);
    return view;
  }
  docs::UrlPlace place_of(const util::Url&) override { return docs::UrlPlace::in_app; }
  void open_url_external(const util::Url&) override {}
  void navigate_main(const std::string&) override {}
  void open_signin() override {}
  void set_doc_tabs(bool) override {}
};

struct PlainMenus final : docs::DocMenuBars {
  platform::Menu doc_menu_bar(const std::string&) override {
    return docs::doc_menu_bar(true, docs::open_recent_items({}, {}));
  }
};

struct AllowAll final : docs::DocWindowPolicy {
  docs::DocNavVerdict navigation(const NavigationRequest&) override {
    return docs::DocNavVerdict::allow;
  }
  docs::DocNavVerdict new_window(const NewWindowRequest&) override {
    return docs::DocNavVerdict::refuse;
  }
};

TEST(GtkDocTabs, TwoTabsShowOneViewAtATimeBelowTheBar) {
  app_pages()["localhost/tabdoc.html"] = {
      "<!doctype html><body style=\"margin:0;background:#3060c0\"><p>document</p>"};
  docs::Docs state;
  ViewShell shell;
  PlainMenus menus;
  AllowAll policy;
  docs::TabWindows tabs(state, {platform().windows, shell, menus, "qmapp://localhost"});
  for (const char* label : {"doc-0", "doc-1"}) {
    docs::OpenDoc d;
    d.name = std::string(label) + ".docx";
    (*state.open_docs.lock())[label] = d;
    state.next_window++;
    ASSERT_TRUE(
        tabs.place_in_tab_window({label, "qmapp://localhost/tabdoc.html", d.name, {}, {}}, policy));
  }
  // Both joined the one tabbed window the first made ("doctabs-1", its bar "doctabbar-1").
  auto* w = platform().windows.window("doctabs-1");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(state.tab_windows.lock()->at("doctabs-1").docs,
            (std::vector<std::string>{"doc-0", "doc-1"}));
  auto* first = w->web_view("doc-0");
  auto* second = w->web_view("doc-1");
  ASSERT_TRUE(first && second && w->web_view("doctabbar-1"));
  const std::string visible = "document.visibilityState";
  EXPECT_EQ(wait_for_json(*second, visible, "\"visible\""), "\"visible\"");
  EXPECT_EQ(wait_for_json(*first, visible, "\"hidden\""), "\"hidden\"");
  EXPECT_EQ(w->title(), "doc-1.docx \u2014 Quillmark Docs");

  tabs.activate_doc_tab("doctabs-1", "doc-0");
  EXPECT_EQ(wait_for_json(*first, visible, "\"visible\""), "\"visible\"");
  EXPECT_EQ(wait_for_json(*second, visible, "\"hidden\""), "\"hidden\"");
  EXPECT_EQ(w->title(), "doc-0.docx \u2014 Quillmark Docs");
  // The document sits below the bar and the menu bar, filling the rest of the window.
  ASSERT_TRUE(run_until([&] { return w->content_size().has_value(); }));
  tabs.layout_tab_window("doctabs-1");
  const Rect b = first->bounds();
  EXPECT_EQ(b.y, 36);
  EXPECT_EQ(b.width, w->content_size()->width);
  EXPECT_EQ(b.height, w->content_size()->height - 36);
  pump(1s);
  EXPECT_FALSE(screenshot("docs-two-tabs").empty());
  w->destroy();
}

TEST(GtkDocTabs, AHeldSaveKeyFiresTheDocumentMenuItemOnce) {
  std::vector<std::string> clicks;
  platform().windows.set_menu_handler(
      [&](const std::string&, const std::string& id) { clicks.push_back(id); });
  app_pages()["localhost/editor.html"] = {"<textarea id=t autofocus></textarea>"};
  auto* w =
      platform().windows.create_window({.label = "held", .title = "Held", .size = {500, 300}});
  auto* v = w->add_web_view({.label = "held-v", .data = DataStore::ephemeral});
  bool loaded = false;
  v->handlers().load_finished = [&](const std::string&) { loaded = true; };
  v->navigate("qmapp://localhost/editor.html");
  ASSERT_TRUE(run_until([&] { return loaded; }));
  w->focus();
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  v->focus();
  auto hold = [&](const char* keys) {
    clicks.clear();
    int status = 0;
    const std::string down = std::string("xdotool keydown --clearmodifiers ") + keys;
    const std::string up = std::string("xdotool keyup ") + keys;
    g_spawn_command_line_sync(down.c_str(), nullptr, nullptr, &status, nullptr);
    pump(1s);  // held: the window system repeats the key meanwhile
    g_spawn_command_line_sync(up.c_str(), nullptr, nullptr, &status, nullptr);
    pump(500ms);
    return clicks;
  };
  w->set_menu_bar(docs::doc_menu_bar(false, docs::open_recent_items({}, {})));
  pump(300ms);
  EXPECT_EQ(hold("ctrl+s"), std::vector<std::string>{"doc:save"});
  // The same hold repeats an item that does not ask for once per press: the key really
  // repeated above.
  w->set_menu_bar({MenuItem::submenu("f", "File", {MenuItem::item("save", "Save", "Ctrl+S")})});
  pump(300ms);
  EXPECT_GT(hold("ctrl+s").size(), 2u);
  platform().windows.set_menu_handler({});
  w->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
