// The document commands on real web views: the caller is the web view the engine names, on the
// URL it committed, so one window's page cannot act for another and a frame cannot call at all.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/page_channel.h"
#include "docs/commands/command_table.h"
#include "docs/commands/document_commands.h"
#include "docs/menu/doc_menu_table.h"
#include "docs/page/doc_script.h"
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

// The frame test spells this handle out in its script as 'a'.repeat(32), so the two must stay
// equal.
const std::string kHandleA(32, 'a');
const std::string kHandleB(32, 'b');

// The local document host is the test server: its pages are local-engine document pages.
struct TestHost final : local::LocalDocHost {
  explicit TestHost(int port) : port_(port) {}
  std::uint16_t port() override { return static_cast<std::uint16_t>(port_); }
  bool is_local_server_url(const util::Url& url) override {
    return url.scheme() == "http" && url.hostname() == "127.0.0.1" && url.port_number() == port_;
  }
  void drop_files_for_handle(const std::string&) override {}
  int port_;
};

struct NoActions final : docs::DocActions {
  // Keeps the window's label and the action in one string, such as "doc-90 print", which the print
  // test compares as a list.
  void doc_action(const std::string& label, std::string_view action) override {
    done.push_back(label + " " + std::string(action));
  }
  std::vector<std::string> done;
  void finish_close(const std::string&) override {}
  void show_main(const std::string&) override {}
  void refresh_doc_title(const std::string&) override {}
};

class GtkDocs : public ::testing::Test {
 protected:
  GtkDocs()
      : server([this](const qm::testing::TestRequest& r) {
          // The body and the policy are read when a request arrives, not when the server is built,
          // so a test sets page_body and page_csp before it calls open().
          qm::testing::TestResponse res;
          res.headers = {{"Content-Type", "text/html"}};
          if (!page_csp.empty()) res.headers.emplace_back("Content-Security-Policy", page_csp);
          res.body = r.path() == "/desktop/doc" ? page_body : "<!doctype html><p>other</p>";
          return res;
        }),
        host(server.port()) {
    // Both documents are on record before a window exists. The key is the window's label, so
    // doc-90 goes with the first handle and doc-91 with the second, and the tests cross them on
    // purpose.
    for (auto [label, handle] : {std::pair{"doc-90", kHandleA}, {"doc-91", kHandleB}}) {
      docs::OpenDoc d;
      d.handle = handle;
      d.name = std::string(label) + ".docx";
      d.ext = "docx";
      d.local_engine = true;
      d.source = docs::DocSource::new_document();
      (*state.open_docs.lock())[label] = d;
    }
    // The command rows are made for this call and their functions moved out by name. A name that
    // is not in the table would leave its member empty, and calling an empty std::function throws.
    for (core::CommandRow& row : docs::command_rows(commands)) {
      if (row.name == "doc_info") doc_info = std::move(row.run);
      if (row.name == "doc_command") doc_command = std::move(row.run);
      if (row.name == "doc_write_back") doc_write_back = std::move(row.run);
    }
    platform().web.set_command_handler([this](PageCall call, Reply reply) {
      // Counted before a command looks at the caller, so even a call that would be refused shows
      // up in the frame test's zero.
      ++calls;
      core::Invocation inv = app::from_channel(std::move(call), std::move(reply));
      if (inv.command == "doc_info") doc_info(inv);
      if (inv.command == "doc_command") doc_command(inv);
      // Off the UI thread, as the blocking pool runs it.
      if (inv.command == "doc_write_back") {
        // The invocation moves into the thread, since this handler returns before the command is
        // done; the lambda is mutable because the command takes a non-const reference. The thread
        // stays in workers so that the fixture can join it.
        workers.emplace_back([this, inv = std::move(inv)]() mutable { doc_write_back(inv); });
      }
    });
  }
  ~GtkDocs() override {
    // The order matters: without the handler no new call can start a worker, then clearing the
    // vector joins the running ones (a jthread joins when destroyed), and the windows go once no
    // write-back is under way.
    platform().web.set_command_handler({});
    workers.clear();
    for (const char* l : {"doc-90", "doc-91"}) {
      if (auto* w = platform().windows.window(l)) w->destroy();
    }
  }

  // Opens a window under the document's label with a store of its own and returns its view once
  // the document page has loaded. It gives nullptr when there is no window or the page does not
  // load in time, so callers assert on the result.
  platform::WebView* open(const std::string& label) {
    auto* w =
        platform().windows.create_window({.label = label, .title = label, .size = {500, 300}});
    if (!w) return nullptr;
    bool loaded = false;
    auto* view = w->add_web_view({.label = label, .data = DataStore::ephemeral});
    view->handlers().load_finished = [&loaded](const std::string&) { loaded = true; };
    // Added before the navigation, so that the first request and the page's scripts already see
    // the user agent with the token.
    shell::append_user_agent_token(*view, "1.4.3");
    view->navigate(server.url("/desktop/doc"));
    if (!run_until([&] { return loaded; })) return nullptr;
    // The handler refers to a local variable of this method, so it must not be there for a load
    // that ends later.
    view->handlers().load_finished = nullptr;
    return view;
  }

  // Starts doc_info in the page and polls until the promise has settled into __r. The result is
  // JSON text: {"ok":name} when the command answered, {"err":reason} when it refused. The
  // expression ends in 1 so that the evaluation returns at once instead of handing back a promise.
  std::string call_info(platform::WebView& view, const std::string& handle) {
    eval_json(view, "(window.__r=null, __QM_INVOKE__('doc_info', {handle: '" + handle +
                        "'}).then(v => { __r = {ok: v.name}; }, e => { __r = {err: e}; }), 1)");
    run_until([&] { return eval_json(view, "__r !== null") == "true"; });
    return eval_json(view, "__r").value_or("");
  }

  std::string page_body = "<!doctype html><title>doc</title>";
  qm::testing::TestHttpServer server;
  // Built from the server's port, so the server has to be declared before it.
  TestHost host;
  docs::Docs state;
  NoActions actions;
  // One object serves as both sinks, and its callbacks do nothing: the tests read the outcome from
  // the file, the records and the page's answers.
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
  // Takes references to the state, the sink and the offline copies. Members are built in the order
  // they are declared, so these three must stay above it, as everything handed to the commands
  // further down must stay above them.
  docs::WriteBack write_back{state, sink, offline};
  platform::fake::FakeDialogs dialogs;
  platform::fake::FakeUserFolders folders;
  docs::DocExports exports{state, sink, dialogs, folders};
  struct NoTabActions final : docs::TabBarActions {
    void activate_doc_tab(const std::string&, const std::string&) override {}
    void request_close(const std::string&) override {}
    void new_same_main() override {}
  } tab_actions;
  docs::ViewInputRequests requests{platform().windows};
  docs::DocumentCommands commands{state,       host,    actions, write_back, exports,
                                  tab_actions, offline, nullptr, nullptr,    &requests};
  std::function<void(core::Invocation&)> doc_info;
  std::function<void(core::Invocation&)> doc_command;
  std::function<void(core::Invocation&)> doc_write_back;
  // Threads still running a write-back use the commands and the state, which is why the destructor
  // empties this vector while both are alive.
  std::vector<std::jthread> workers;
  std::string page_csp;
  int calls = 0;
};

// Each page first gets its own document, which shows that the handles are good; the same handles
// then fail from the other window. Both directions are tried, so the result does not hang on which
// window opened first.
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
  // The listener takes only messages that carry a list of tries. The frame also posts one shaped
  // like a bridge call, and that must not be mistaken for the result.
  page_body = R"(<!doctype html><script>window.__tries = [];
addEventListener('message', e => { if (e.data && e.data.tries) __tries = e.data.tries; });
</script><iframe></iframe>)";
  platform::WebView* a = open("doc-90");
  ASSERT_TRUE(a);
  // The frame may run scripts but is not given its parent's origin, so reaching into the parent
  // throws. It tries its own bridge, the parent's bridge and a posted message shaped like a call.
  // The handle it uses is the right one for doc-90, so a wrong handle cannot be the reason that
  // nothing gets through.
  ASSERT_TRUE(eval_json(
      *a, R"((function(){var f=document.querySelector('iframe'); f.sandbox = 'allow-scripts';
    f.srcdoc = "<script>var t=[];function tr(n,f){try{f();t.push(n+':ran')}catch(e){t.push(n+':threw')}}" +
      "tr('own',()=>__QM_INVOKE__('doc_info',{handle:'" + 'a'.repeat(32) + "'}));" +
      "tr('parent',()=>parent.__QM_INVOKE__('doc_info',{handle:'" + 'a'.repeat(32) + "'}));" +
      "tr('post',()=>parent.postMessage({__qm:'call',id:9,cmd:'doc_info',args:'{}'},'*'));" +
      "parent.postMessage({tries:t},'*')<\/script>";
    return 1;})())"));
  // An attempt that throws leaves an entry just as one that runs does, so a length of three means
  // that the whole script ran.
  EXPECT_EQ(wait_for_json(*a, "__tries.length", "3"), "3");
  // Calls the frame made are in before the page's tasks since have run; the pause is for one
  // that got through and is still on its way.
  ASSERT_TRUE(round_trip(*a));
  pump(1500ms);
  EXPECT_EQ(calls, 0) << "a frame's call reached the commands";
  const auto tries = eval_json(*a, "__tries").value_or("");
  // The "post" entry is not checked here, because posting a message to a parent does not throw.
  // That it had no effect is shown by the count of zero calls.
  EXPECT_NE(tries.find("own:threw"), std::string::npos) << tries;
  EXPECT_NE(tries.find("parent:threw"), std::string::npos) << tries;
  const auto ua = eval_json(*a, "navigator.userAgent").value_or("");
  // The value is JSON, so its closing quote belongs to the text compared, and the token must be
  // the very end of the user agent.
  EXPECT_TRUE(ua.ends_with(" QuillMK-Desktop/1.4.3\"")) << ua;
}

// A page (or its editor frame) asking for print windows by itself opens none; a real click opens
// one, however often its handler asks.
TEST_F(GtkDocs, PrintWindowsNeedThePersonsClickOneEach) {
  // With no margin and a button of 300 by 200 pixels in the corner, the click at 150,100 below
  // lands in the middle of the button. Each answer is pushed to the list, whether granted or
  // refused, so the list's length tells when a round is over.
  page_body = R"(<!doctype html><style>body{margin:0}button{width:300px;height:200px}</style>
<button id="b">Print</button><script>
window.__answers = [];
function ask(times) {
  for (var i = 0; i < times; i++)
    __QM_INVOKE__('doc_command', {handle: ')" +
              kHandleA + R"(', action: 'print'}).then(
        function () { __answers.push('ok'); }, function (e) { __answers.push(String(e)); });
}
document.getElementById('b').addEventListener('click', function () { ask(10); });
</script>)";
  platform::WebView* view = open("doc-90");
  ASSERT_TRUE(view);
  auto* window = platform().windows.window("doc-90");
  window->show();
  // Ten requests from a script, with no click behind them. The test waits for ten answers before
  // looking, since a list still empty would prove nothing.
  ASSERT_TRUE(eval_json(*view, "ask(10), 1"));
  EXPECT_EQ(wait_for_json(*view, "__answers.length", "10"), "10");
  // The message is built only when the check fails, and then the list has a first entry to show.
  EXPECT_TRUE(actions.done.empty()) << actions.done.front();
  EXPECT_EQ(eval_json(*view, "__answers.filter(function(a){return a==='ok';}).length"), "0");

  const Point origin = inner_origin(*window);
  const std::string click = "xdotool mousemove --sync " + std::to_string(origin.x + 150) + " " +
                            std::to_string(origin.y + 100) + " click 1";
  // Blocks until xdotool has sent the click; the page handles it once the loop runs again in the
  // wait below.
  ASSERT_EQ(std::system(click.c_str()), 0);
  // Ten answers from before the click and ten from its handler. Among the twenty just one is "ok",
  // so a click pays for one window and the other nine requests it makes are refused.
  EXPECT_EQ(wait_for_json(*view, "__answers.length", "20"), "20");
  EXPECT_EQ(actions.done, std::vector<std::string>{"doc-90 print"});
  EXPECT_EQ(eval_json(*view, "__answers.filter(function(a){return a==='ok';}).length"), "1");
}

// The editor's version as the page hands it over: the largest body the write-back takes goes to
// the native side beside the bridge (under a page policy that lets the page connect only to its
// own origin) and lands on disk byte for byte; the handle, version and size checks answer as
// before.
TEST_F(GtkDocs, TheLargestVersionLandsByteForByteAndTheChecksStillRefuse) {
  // Set before open(), because the server adds the policy to the response for the page.
  page_csp = "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'";
  qm::testing::TempDir folder;
  const std::filesystem::path file = folder / "Large.docx";
  qm::testing::write_text(file, "the version on disk");
  {
    auto open_docs = state.open_docs.lock();
    // The inner block releases the lock before the page opens, since the commands work on the same
    // records.
    docs::OpenDoc& d = (*open_docs)["doc-90"];
    d.source = docs::DocSource::local(file);
    // The starting point for the versions sent below: 4 is not newer and is skipped, 5 is newer
    // and is written.
    d.disk_version = 4;
  }
  platform::WebView* a = open("doc-90");
  ASSERT_TRUE(a);
  const std::size_t n = docs::kMaxWriteBackBytes;
  // Byte i is the low byte of i * 7 + (i >> 12): byte 1 is 7, byte 256 is 0 again, and byte 4096
  // is 1 because the pattern moves on by one every 4096 bytes. Blocks lost, doubled or swapped in
  // transit therefore show up unless they are whole multiples of 1,048,576 bytes apart, where the
  // pattern starts over.
  ASSERT_TRUE(eval_json(*a,
                        "(function(){ window.__r = {}; var n = " + std::to_string(n) +
                            "; var u = new Uint8Array(n);"
                            " for (var i = 0; i < n; i++) u[i] = (i * 7 + (i >> 12)) & 255;"
                            " window.__big = u.buffer; return 1; })()",
                        120s));
  // Starts one write-back and returns without waiting for it. Each answer is kept in __r under its
  // own key, so several may be under way at once and the number of keys tells when they are in. A
  // failed assertion in here leaves just the lambda, not the test.
  const auto send = [&](const std::string& key, const std::string& body,
                        const std::string& headers) {
    ASSERT_TRUE(eval_json(*a,
                          "(__QM_INVOKE__('doc_write_back', " + body + ", " + headers +
                              ").then(v => { __r['" + key + "'] = {ok: v}; }, e => { __r['" + key +
                              "'] = {err: e}; }), 1)",
                          120s));
  };
  const std::string mine = "'x-doc-handle': '" + kHandleA + "'";
  // Each of these calls has one thing wrong. Here the version would do, but the handle belongs to
  // the other window's document; the next has the right handle and no version.
  send("other", "__big", "{'x-doc-handle': '" + kHandleB + "', 'x-doc-version': '5'}");
  send("none", "__big", "{" + mine + "}");
  // A number with something after it is not read as 5: it counts as no version and gets the same
  // answer.
  send("bad", "new Uint8Array(3)", "{" + mine + ", 'x-doc-version': '5x'}");
  // Equal to the version on record, so it is not newer. That is no error: the answer is "skipped"
  // with the version that stays.
  send("older", "new Uint8Array(3)", "{" + mine + ", 'x-doc-version': '4'}");
  // One byte over the limit, where __big is exactly at it: together they pin down both sides of
  // the limit.
  send("over", "new Uint8Array(" + std::to_string(n + 1) + ")",
       "{" + mine + ", 'x-doc-version': '6'}");
  EXPECT_EQ(wait_for_json(*a, "Object.keys(__r).length", "5", 120s), "5");
  EXPECT_EQ(eval_json(*a, "__r.other"), R"({"err":"forbidden"})");
  EXPECT_EQ(eval_json(*a, "__r.none"), R"({"err":"missing version"})");
  EXPECT_EQ(eval_json(*a, "__r.bad"), R"({"err":"missing version"})");
  const auto answer = [&](const std::string& key) {
    return nlohmann::json::parse(eval_json(*a, "__r." + key).value_or("null"));
  };
  // Compared as parsed JSON, so the order of the keys in the answer does not matter.
  EXPECT_EQ(answer("older"),
            nlohmann::json::parse(R"({"ok":{"status":"skipped","disk_version":4,"error":null}})"));
  EXPECT_EQ(eval_json(*a, "__r.over"), R"({"err":"too large"})");
  // After five calls the file still holds its first text, so neither a refusal nor a skip wrote to
  // it.
  EXPECT_EQ(slurp(file.string()), "the version on disk");

  // The same buffer goes out for the third time, now with the right handle and a newer version, so
  // the earlier calls must have left it usable in the page.
  send("mine", "__big", "{" + mine + ", 'x-doc-version': '5'}");
  EXPECT_EQ(wait_for_json(*a, "!!__r.mine", "true", 120s), "true");
  EXPECT_EQ(answer("mine"),
            nlohmann::json::parse(R"({"ok":{"status":"written","disk_version":5,"error":null}})"));
  const std::string written = slurp(file.string());
  // Asserted rather than expected, because the loop below reads n bytes of this string.
  ASSERT_EQ(written.size(), n);
  // Starting at n means "no difference": the loop stops at the first wrong byte, and n coming out
  // again is success. The cast is needed because char may be signed, and a byte such as 200 would
  // then compare as a negative number.
  std::size_t first_wrong = n;
  for (std::size_t i = 0; i < n && first_wrong == n; ++i) {
    if (static_cast<unsigned char>(written[i]) != ((i * 7 + (i >> 12)) & 0xFF)) first_wrong = i;
  }
  EXPECT_EQ(first_wrong, n) << "the first byte that differs";
  // The record has moved from 4 to 5 with the file, so sending version 5 once more would no longer
  // be newer.
  EXPECT_EQ(state.open_docs.lock()->at("doc-90").disk_version, 5u);
}

// What the X clipboard holds, as another program reads it. Its owner may be this very process
// (the web view copied), so the reading runs beside the loop, which must answer it.
std::string clipboard_text() {
  const std::string file = temp_dir() + "/clipboard.txt";
  // What an earlier call left must go first, or the wait below would end at once with old text.
  std::filesystem::remove(file);
  // The text goes to a .part file that is then renamed, so the awaited name appears once the text
  // is complete. The closing & lets system() return immediately, leaving this thread free to run
  // the loop.
  const std::string cmd = "(timeout 5 xclip -o -selection clipboard > " + file +
                          ".part 2>/dev/null; mv " + file + ".part " + file + ") &";
  if (std::system(cmd.c_str()) != 0) return "";
  // Eight seconds, longer than the five that xclip is given, so an owner that does not answer ends
  // in an empty file rather than in a wait cut short.
  run_until([&] { return std::filesystem::exists(file); }, 8s);
  return slurp(file);
}

// The assistant's "Copy", pressed with a real click, puts the answer on the system clipboard.
TEST_F(GtkDocs, TheAssistantsCopyReachesTheClipboard) {
  page_body = R"(<!doctype html><style>body{margin:0}#qm-stage{position:relative;height:300px}
</style><div id="qm-stage"></div><div id="toast"></div>)";
  platform::WebView* view = open("doc-90");
  ASSERT_TRUE(view);
  auto* window = platform().windows.window("doc-90");
  ASSERT_TRUE(window);
  window->show();
  ASSERT_TRUE(
      eval_json(*view, "var makeAssistant;" + std::string(docs::assistant_template()) + ";1"));
  // The panel over stand-ins for the host: online, and the editor's copy answers a selection.
  ASSERT_TRUE(eval_json(*view, R"((function(){var l=[];window.__a=makeAssistant({
    stage: document.getElementById('qm-stage'), local: false, mac: false,
    ext: function(){return 'docx';}, name: function(){return 'Plan.docx';},
    post: function(id){ if (id === 'Action_Copy') setTimeout(function(){ l.forEach(function(f){
      f({MessageId: 'Action_Copy_Resp', Values: {content: 'the selection'}}); }); }, 0); },
    onMessage: function(f){ l.push(f); },
    ai: function(path){ return Promise.resolve(path === 'status' ?
      {__status: 200, enabled: true} : {__status: 200, ok: true, result: 'Copied answer 42'}); },
    toast: function(t){ document.getElementById('toast').textContent = t; },
    openVantro: function(){}});
    __a.open(); return 1;})())"));
  // Where the page's corner is on the screen; added to a button's place in the page it gives the
  // point to click.
  const Point origin = inner_origin(*window);
  // Presses the last enabled button with exactly this text. It waits until there is one, scrolls
  // it into view and takes its middle in page coordinates: a middle of 120,80 with the page's
  // corner at 10,40 on the screen is clicked at 130,120.
  auto click = [&](const std::string& label) {
    const std::string where =
        "(function(){var b=Array.from(document.querySelectorAll('#qm-ai button')).filter("
        "function(b){return b.textContent==='" +
        label +
        "'&&!b.disabled;}).pop();if(!b)return null;b.scrollIntoView({block:'center'});"
        "var r=b.getBoundingClientRect();"
        "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()";
    ASSERT_EQ(wait_for_json(*view, where + "!==null", "true"), "true") << label;
    const auto at = nlohmann::json::parse(eval_json(*view, where).value_or("null"));
    const std::string cmd = "xdotool mousemove --sync " +
                            std::to_string(origin.x + at[0].get<int>()) + " " +
                            std::to_string(origin.y + at[1].get<int>()) + " click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  };
  // Puts a known other text there first, so that an answer left over from an earlier run cannot
  // pass for this one.
  ASSERT_EQ(std::system("printf 'before' | xclip -selection clipboard"), 0);
  // Each click waits for its own button, so the three need no pauses between them: "Copy" is
  // pressed when it has appeared with the answer.
  click("rewrite_formal");
  click("Send");
  click("Copy");
  // The toast is the page's own word for it; the check after it asks another program what the
  // clipboard really holds.
  EXPECT_EQ(wait_for_json(*view, "document.getElementById('toast').textContent", "\"Copied.\""),
            "\"Copied.\"");
  EXPECT_TRUE(run_until([] { return clipboard_text() == "Copied answer 42"; }, 10s))
      << clipboard_text();
}

// The engine's network process of this test program; 0 when it has none.
int network_process() {
  // Linux keeps 15 characters of a process name, hence the cut one here. The parent check leaves
  // out the engines of other programs, and the state check leaves out a killed process that has
  // not been reaped yet.
  for (const OwnProcess& p : own_processes())
    if (p.name == "WebKitNetworkPr" && p.parent == getpid() && p.state != 'Z') return p.pid;
  return 0;
}

// The engine ends a network process that stops answering (as under fifty document windows on a
// busy machine) and starts another, which knows nothing of the certificates allowed before: the
// stand-in's stays allowed, so document pages load after the restart as before it.
TEST(GtkDocsNetwork, AnAllowedCertificateOutlivesTheNetworkProcess) {
#ifndef QM_STANDIN_DIR
  GTEST_SKIP() << "release builds allow no certificate of their own";
#else
  qm::testing::TestHttpServer server(
      [](const qm::testing::TestRequest& r) {
        qm::testing::TestResponse res;
        res.headers = {{"Content-Type", "text/html"}};
        // The title is the path asked for, so the view's title tells which request the shown page
        // came from.
        res.body = "<!doctype html><title>" + r.path() + "</title>";
        return res;
      },
      /*tls=*/true);
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(QM_STANDIN_DIR "/server.pem", &error);
  ASSERT_NE(cert, nullptr) << error->message;
  // Allowed for this host name, which is why the addresses below name localhost and not 127.0.0.1.
  platform().web.allow_certificate_for_host(cert, "localhost");
  g_object_unref(cert);
  auto* w = platform().windows.create_window({.label = "doc-net", .size = {500, 300}});
  ASSERT_NE(w, nullptr);
  auto* view = w->add_web_view({.label = "doc-net", .data = DataStore::persistent});
  view->navigate(server.url("/desktop/doc", "localhost"));
  ASSERT_TRUE(run_until([&] { return view->title() == "/desktop/doc"; }, 30s)) << view->title();
  const int network = network_process();
  // Asserted before the signal is sent: kill with process 0 would reach the whole process group,
  // this test included.
  ASSERT_GT(network, 0);
  ASSERT_EQ(kill(network, SIGKILL), 0);
  // Passes as soon as the killed process no longer counts, whether there is none for the moment
  // (0) or already a new one with another number.
  ASSERT_TRUE(run_until([&] { return network_process() != network; }, 10s));
  // The first load after the end fails: the engine starts the new process for the next one.
  EXPECT_TRUE(
      load_until_title(*view, server.url("/desktop/doc/again", "localhost"), "/desktop/doc/again"))
      << view->title();
  // The page that loaded must have come through a new network process, so there has to be one
  // again.
  EXPECT_NE(network_process(), 0);
  w->destroy();
#endif
}

// The print window as the documents open it: the job's PDF on the qmprint scheme, shown by the
// engine's own PDF viewer behind the print window's filter; the job ends with its window.
class GtkPrint : public ::testing::Test {
 protected:
  GtkPrint() {
    // The scheme handler below is registered once for the whole program, so it cannot hold on to
    // one fixture. It finds the running test's print windows through this pointer, which each
    // fixture sets for itself.
    current() = &print;
    // A static local runs its initialiser once, so a second test of this fixture does not register
    // the scheme again and checks the first result instead.
    static const bool registered =
        platform().web.register_scheme("qmprint", [](const SchemeRequest& r) {
          const auto url = util::Url::parse(r.url);
          // Between two tests there is no fixture to ask, and an address on the scheme then simply
          // finds nothing.
          if (!current()) return SchemeResponse{.status = 404};
          return current()->serve_print_pdf(url ? url->pathname() : "/");
        });
    EXPECT_TRUE(registered);
    // Ties a job to its window: when the window is destroyed, the print windows are told and let
    // go of its PDF. The first test checks this by asking for the job afterwards.
    events = platform().windows.add_event_handler([this](const std::string& l, WindowEvent& e) {
      if (e.kind == WindowEvent::Kind::destroyed) print.on_print_window_destroyed(l);
    });
  }
  ~GtkPrint() override {
    // The event handler goes first, as it refers to this fixture. The windows follow while the
    // shell and the print windows they refer to still exist, and the pointer is cleared last,
    // since a view may ask for its PDF until then.
    platform().windows.remove_event_handler(events);
    for (const auto& info : platform().windows.windows()) {
      if (auto* w = platform().windows.window(info.label)) w->destroy();
    }
    current() = nullptr;
  }

  // Returns a reference to the one pointer that the tests of this fixture share, so that the
  // caller can also assign to it.
  static docs::PrintWindows*& current() {
    static docs::PrintWindows* print = nullptr;
    return print;
  }

  // Builds what the shell builds for a document window: one web view behind the policy.
  struct TestShell final : docs::DocsShell {
    util::Result<platform::Window*> build_doc_window(const docs::DocWindowSpec& spec,
                                                     docs::DocWindowPolicy& policy) override {
      auto* w = platform().windows.create_window(
          {.label = spec.label, .title = spec.title, .size = spec.size});
      if (!w) return util::fail("no window");
      auto* view = w->add_web_view({.label = spec.label, .data = DataStore::ephemeral});
      // Keeps the address of the latest finished load, which print_pdf() clears and then waits
      // for.
      view->handlers().load_finished = [this](const std::string& u) { finished = u; };
      // Asks the policy it was given about each navigation and keeps the refused addresses for the
      // test. It holds the policy by reference, so the policy must outlive the window.
      view->handlers().navigation = [this, &policy](const NavigationRequest& r) {
        if (policy.navigation(r) == docs::DocNavVerdict::allow) return NavigationDecision::allow;
        refused.push_back(r.url);
        return NavigationDecision::cancel;
      };
      // Comes after the handlers are set, so that the very first load passes through the policy
      // too.
      view->navigate(spec.url);
      return w;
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
    std::string finished;
    std::vector<std::string> refused;
  } shell;
  struct Messages final : docs::DocWindows {
    bool create_doc_window(const docs::DocSource&, const std::string&, const std::string&,
                           const std::optional<std::string>&) override {
      return false;
    }
    bool create_held_doc_window(const docs::DocSource&, const std::string&,
                                const std::string&) override {
      return false;
    }
    void release_held(const std::string&) override {}
    void focus_document(const std::string&) override {}
    // Keeps messages as "title: text" instead of showing them; print_pdf() expects none and prints
    // the first one if there is.
    void show_message(const std::string& title, const std::string& text) override {
      shown.push_back(title + ": " + text);
    }
    std::vector<std::string> shown;
  } messages;

  // Prints the test's PDF: its window, loaded; nullptr when none loaded.
  platform::Window* print_pdf() {
    std::string pdf = qm::testing::read_file(QM_TEST_DATA_DIR "/docs/print.pdf");
    EXPECT_TRUE(pdf.starts_with("%PDF"));
    // Without this, the address left by an earlier print would end the wait below before the new
    // window had loaded.
    shell.finished.clear();
    print.open("Plan.docx", pdf);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
    if (!run_until([&] { return !shell.finished.empty(); }, 20s)) return nullptr;
    // The label is made up by the print windows, so the window is found by its prefix. The first
    // match is taken, so a test should have one print window open at a time.
    for (const auto& info : platform().windows.windows()) {
      if (info.label.starts_with("docprint-")) {
        // Kept for the test, which takes the job's name from what follows the nine characters of
        // "docprint-".
        label = info.label;
        return platform().windows.window(info.label);
      }
    }
    return nullptr;
  }

  // Refers to the shell and the messages, so it is declared after them and destroyed before them.
  docs::PrintWindows print{shell, messages};
  std::uint64_t events = 0;
  std::string label;
};

// Whether the viewer drew the page's line of text: dark pixels below its toolbar.
bool viewer_drew_text(platform::Window& window) {
  // The area starts 20 pixels in and 60 down, below the toolbar, and is 860 by 340. It is read
  // from the screen itself, so the window must be visible there and not covered.
  const Point o = inner_origin(window);
  GdkPixbuf* pb =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), o.x + 20, o.y + 60, 860, 340);
  if (!pb) return false;
  // A row in memory may be longer than width times channels, so rows are stepped by the stride and
  // pixels by the channel count.
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int dark = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
      const guchar* p = px + y * stride + x * n;
      // A pixel is dark when its three colours are all below 0x60 (96): dark grey counts, pure red
      // at 255,0,0 does not.
      dark += p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60;
    }
  }
  g_object_unref(pb);
  // Out of 292,400 pixels, a stray dark edge stays below the limit while a line of text goes over
  // it.
  return dark > 200;
}

// True when the document holds the frame in which the engine runs its PDF viewer; a page that is
// no PDF has none.
constexpr char kViewerFrame[] = "!!document.querySelector('iframe[src^=\"webkit-pdfjs-viewer:\"]')";

TEST_F(GtkPrint, TheJobShowsInTheViewerUntilItsWindowCloses) {
  platform::Window* window = print_pdf();
  ASSERT_NE(window, nullptr);
  // The job's address is made from the window's label: "docprint-7" would give "/7.pdf".
  const std::string url = "qmprint://localhost/" + label.substr(9) + ".pdf";
  EXPECT_EQ(shell.finished, url);
  EXPECT_EQ(window->title(), "Print \u2014 Plan.docx");
  platform::WebView* view = window->web_views().front();
  EXPECT_EQ(eval_json(*view, kViewerFrame), "true");
  // The load ends before the viewer has drawn its page, so the text is waited for on the screen.
  EXPECT_TRUE(run_until([&] { return viewer_drew_text(*window); }, 30s));
  EXPECT_FALSE(screenshot("docs-print-window").empty());
  EXPECT_TRUE(shell.refused.empty()) << shell.refused.front();
  // Asked of the print windows directly: an address outside their own scheme is refused, whatever
  // the page inside might do.
  NavigationRequest elsewhere;
  elsewhere.url = "https://example.test/";
  EXPECT_EQ(print.navigation(elsewhere), docs::DocNavVerdict::refuse);
  window->destroy();
  // Closed: the engine finds nothing at the job's address any more.
  EXPECT_EQ(print.serve_print_pdf("/" + label.substr(9) + ".pdf").status, 404);
  // Large enough for the area that viewer_drew_text() reads, which ends 880 pixels across and 400
  // down; otherwise it would look at the screen beside the window.
  auto* other = platform().windows.create_window({.label = "after", .size = {900, 1000}});
  ASSERT_NE(other, nullptr);
  auto* again = other->add_web_view({.label = "after", .data = DataStore::ephemeral});
  std::string finished;
  again->handlers().load_finished = [&finished](const std::string& u) { finished = u; };
  again->navigate(url);
  // Waits for the load to end, whatever it ended with; what was shown is decided by the checks
  // that follow.
  ASSERT_TRUE(run_until([&] { return !finished.empty(); }, 20s));
  EXPECT_EQ(eval_json(*again, kViewerFrame), "false");
  // The page has been painted on the screen; a while for a viewer that would draw later.
  EXPECT_TRUE(painted(*again));
  pump(1s);
  EXPECT_FALSE(viewer_drew_text(*other));
}

// Inflates one FlateDecode stream; "" when it is none.
std::string inflate(const std::string& data) {
  GZlibDecompressor* z = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
  std::string out;
  // Output comes in pieces of up to 64 KiB, so a larger stream takes several rounds, each going on
  // from where the last one stopped reading.
  std::vector<char> buf(1 << 16);
  std::size_t at = 0;
  for (;;) {
    gsize read = 0, written = 0;
    // The flag says that no more input will follow, so a stream that is cut short ends in an error
    // instead of a request for more.
    const GConverterResult r =
        g_converter_convert(G_CONVERTER(z), data.data() + at, data.size() - at, buf.data(),
                            buf.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    at += read;
    out.append(buf.data(), written);
    if (r == G_CONVERTER_FINISHED) break;
    // What came out before the error is dropped as well, so a stream that is not zlib data counts
    // as empty and cannot become the largest.
    if (r == G_CONVERTER_ERROR) {
      out.clear();
      break;
    }
  }
  g_object_unref(z);
  return out;
}

// How many bytes of the PDF's largest stream (the printed page as an image) are dark.
std::size_t dark_bytes_of_page_image(const std::string& pdf) {
  std::string largest;
  for (std::size_t at = 0; (at = pdf.find("stream\n", at)) != std::string::npos;) {
    // 7 is the length of "stream\n", so the data begins right behind it.
    const std::size_t begin = at + 7;
    const std::size_t end = pdf.find("endstream", begin);
    if (end == std::string::npos) break;
    // The piece may still hold a line break before "endstream"; inflating stops at the end of the
    // zlib data and ignores what follows.
    std::string data = inflate(pdf.substr(begin, end - begin));
    if (data.size() > largest.size()) largest = std::move(data);
    // Steps over the nine characters of "endstream", whose own ending would otherwise match as the
    // start of another stream.
    at = end + 9;
  }
  std::size_t dark = 0;
  // Counts bytes, not pixels: a black pixel stored as three bytes counts three times.
  for (unsigned char c : largest) dark += c < 0x60;
  return dark;
}

// The viewer's print button reaches the toolkit's print dialog, whose "Print to File" writes the
// page to the file named in it.
TEST_F(GtkPrint, TheViewersPrintButtonPrintsToAFile) {
  platform::Window* window = print_pdf();
  ASSERT_NE(window, nullptr);
  // The print button belongs to the viewer, so the click waits until the viewer has drawn the
  // page.
  ASSERT_TRUE(run_until([&] { return viewer_drew_text(*window); }, 30s));
  const std::string out = temp_dir() + "/printed.pdf";
  const char* shots = std::getenv("QM_SCREENSHOT_DIR");
  const std::string shot = std::string(shots ? shots : temp_dir()) + "/docs-print-dialog.png";
  // The dialog runs a loop of its own inside the page's print call: a person drives it from
  // outside. Print to File is the only printer here; its File button opens a file chooser.
  const std::string person =
      "timeout 90 bash -c '"
      "d=$(xdotool search --sync --onlyvisible --name \"^Print$\" | head -1); "
      "xdotool windowactivate --sync $d; sleep 1; xdotool key Down; sleep 0.5; "
      "xdotool key Tab; sleep 0.3; xdotool key space; "
      "f=$(xdotool search --sync --onlyvisible --name \"^Select a filename$\" | head -1); "
      "xdotool windowactivate --sync $f; sleep 0.5; xdotool key ctrl+a; "
      "xdotool type --delay 20 " +
      out + "; sleep 0.3; xdotool key Return; sleep 1; import -window root " + shot +
      "; xdotool key alt+p'";
  // Started before the click that opens the dialog: its searches wait for their windows to appear.
  // The command line is split into words without a shell, hence the explicit bash -c.
  ASSERT_TRUE(g_spawn_command_line_async(person.c_str(), nullptr));
  // The viewer's own toolbar, right-aligned in the 900 pixels: print, download, more tools.
  const Point o = inner_origin(*window);
  const std::string click = "xdotool mousemove --sync " + std::to_string(o.x + 900 - 81) + " " +
                            std::to_string(o.y + 16) + " click 1";
  ASSERT_TRUE(g_spawn_command_line_async(click.c_str(), nullptr));
  ASSERT_TRUE(run_until(
      [&] {
        // The file can be read while it is still being written. "%%EOF" stands at the end of a
        // PDF, so finding it means that the page before it is there too.
        const std::string pdf = slurp(out);
        return pdf.find("%%EOF") != std::string::npos;
      },
      90s))
      << "nothing printed to " << out;
  const std::string pdf = slurp(out);
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  // "/Type /Page" also matches the page tree's "/Type /Pages", which the comparison of twelve
  // characters leaves out. A file with one tree and one page thus counts 0 + 1 = 1.
  std::size_t pages = 0;
  for (std::size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; at += 11)
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  EXPECT_EQ(pages, 1u);
  // The page carries the job's text: black on white, not an empty sheet.
  EXPECT_GT(dark_bytes_of_page_image(pdf), 300u);
}

// Adds plain views of the test's own pages where the shell would add app views.
struct ViewShell final : docs::DocsShell {
  // Fails on purpose: the tabbed window must come from the tab windows themselves, which are given
  // the real windows.
  util::Result<platform::Window*> build_doc_window(const docs::DocWindowSpec&,
                                                   docs::DocWindowPolicy&) override {
    return util::fail("no windows of its own");
  }
  platform::WebView* add_doc_view(platform::Window& window, const docs::DocViewSpec& spec,
                                  docs::DocWindowPolicy&) override {
    // Takes the bounds as they are handed over, so the layout checked in the test is the tab
    // windows' own work.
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

// Lets pages load freely, so the tab test depends on no rule about addresses; new windows are
// still refused.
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
  // The pages themselves say whether they are shown. The document placed last is in front, and the
  // window carries its title.
  EXPECT_EQ(wait_for_json(*second, visible, "\"visible\""), "\"visible\"");
  EXPECT_EQ(wait_for_json(*first, visible, "\"hidden\""), "\"hidden\"");
  EXPECT_EQ(w->title(), "doc-1.docx \u2014 Quillmark Docs");

  // Goes back to the first tab, so that both views have been seen shown as well as hidden.
  tabs.activate_doc_tab("doctabs-1", "doc-0");
  EXPECT_EQ(wait_for_json(*first, visible, "\"visible\""), "\"visible\"");
  EXPECT_EQ(wait_for_json(*second, visible, "\"hidden\""), "\"hidden\"");
  EXPECT_EQ(w->title(), "doc-0.docx \u2014 Quillmark Docs");
  // The document sits below the bar and the menu bar, filling the rest of the window.
  ASSERT_TRUE(run_until([&] { return w->content_size().has_value(); }));
  // Laid out again now that the size is known: until the window reports one, its content size is
  // empty and the checks below could not read it.
  tabs.layout_tab_window("doctabs-1");
  const Rect b = first->bounds();
  EXPECT_EQ(b.y, 36);
  EXPECT_EQ(b.width, w->content_size()->width);
  // The 36 pixels above the view come off its height: content 600 high leaves 564.
  EXPECT_EQ(b.height, w->content_size()->height - 36);
  EXPECT_TRUE(painted(*first));
  EXPECT_FALSE(screenshot("docs-two-tabs").empty());
  w->destroy();
}

// Counts the key presses the toolkit takes from the window system while it lives, repeats
// included.
class KeyPresses {
 public:
  // GDK has one event handler, and this takes its place, so two of these must not live at the same
  // time. The destructor puts back one that just passes events to GTK.
  KeyPresses() { gdk_event_handler_set(seen, &count_, nullptr); }
  ~KeyPresses() {
    gdk_event_handler_set(
        +[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  }
  // Not copyable, because GDK holds the address of this object's counter.
  KeyPresses(const KeyPresses&) = delete;
  KeyPresses& operator=(const KeyPresses&) = delete;
  int count() const { return count_; }

 private:
  // Each event is passed on after counting; without that the toolkit would get no input or redraws
  // while the counter lives.
  static void seen(GdkEvent* event, gpointer count) {
    if (event->type == GDK_KEY_PRESS) ++*static_cast<int*>(count);
    gtk_main_do_event(event);
  }
  int count_ = 0;
};

TEST(GtkDocTabs, AHeldSaveKeyFiresTheDocumentMenuItemOnce) {
  std::vector<std::string> clicks;
  // The handler writes to a local vector, so it is taken off again before the test ends.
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
  // Key presses go to the window with the focus, and inside it to the focused view, so both are
  // set, in this order, before a key is sent.
  w->focus();
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  v->focus();
  // Holds the keys down, lets go, and returns the menu items that fired meanwhile. The list is
  // emptied first, so each hold is judged by itself.
  auto hold = [&](const char* keys) {
    clicks.clear();
    int status = 0;
    const std::string down = std::string("xdotool keydown --clearmodifiers ") + keys;
    const std::string up = std::string("xdotool keyup ") + keys;
    // Made before the key goes down, so that the first press is counted along with its repeats.
    KeyPresses presses;
    g_spawn_command_line_sync(down.c_str(), nullptr, nullptr, &status, nullptr);
    // Held until the window system has repeated the key a few times.
    EXPECT_TRUE(run_until([&] { return presses.count() >= 5; }, 20s)) << presses.count();
    g_spawn_command_line_sync(up.c_str(), nullptr, nullptr, &status, nullptr);
    // The last presses may still be on their way through the toolkit and the page; they are let
    // through before the clicks are read.
    input_handled();
    EXPECT_TRUE(round_trip(*v));
    return clicks;
  };
  w->set_menu_bar(docs::doc_menu_bar(false, docs::open_recent_items({}, {})));
  ASSERT_TRUE(page_focused(*v));
  // At least five presses came in, yet the item fired once.
  EXPECT_EQ(hold("ctrl+s"), std::vector<std::string>{"doc:save"});
  // The same hold repeats an item that does not ask for once per press: the key really
  // repeated above.
  w->set_menu_bar({MenuItem::submenu("f", "File", {MenuItem::item("save", "Save", "Ctrl+S")})});
  ASSERT_TRUE(page_focused(*v));
  // A lower limit rather than a number, since how often the key repeats depends on timing.
  EXPECT_GT(hold("ctrl+s").size(), 2u);
  platform().windows.set_menu_handler({});
  w->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
