/*
 * Tests the path of a page's command from the call to its answer, with the tables of four
 * subsystems wired into one registry and fakes in place of the command bodies. A call has its
 * arguments read and its caller checked before it reaches a fake, which notes what it was given in
 * a shared list and answers with its own name. The answer travels back through the call's resolver
 * into a log. A queueing executor runs UI work at once and holds tasks back, so that a test
 * decides when and in what order tasks answer. The later tests put the permission table in front
 * of the registry, and swap the fakes for bodies that answer "unavailable".
 */
#include "app/command_wiring.h"
#include "core/commands/registry.h"
#include "support/engine_stand_ins.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "browser/commands/browser_commands.h"
#include "config/permissions.h"
#include "core/commands/gate.h"
#include "docs/commands/docs_commands.h"
#include "engine/engine_commands.h"
#include "shell/commands/shell_commands.h"
#include "support/answer_sink.h"

namespace qm::shell {
namespace {

// Answers as the page would see them, in arrival order.
struct Answers {
  // Guards add() alone. The tests read `got` without it, which works because QueueExecutor runs
  // all work on the test's own thread.
  std::mutex mu;
  std::vector<std::pair<std::string, core::Answer>> got;
  void add(std::string tag, core::Answer a) {
    std::lock_guard lock(mu);
    got.emplace_back(std::move(tag), std::move(a));
  }
};

// The resolver keeps a reference to `log`, and it answers even when it is dropped unused, so the
// log has to outlive the resolver and not just the call.
core::Resolver recording(Answers& log, std::string tag) {
  return testing::resolver_to(
      [&log, tag = std::move(tag)](core::Answer a) { log.add(tag, std::move(a)); });
}

// Runs UI work at once and keeps tasks until the test runs them.
class QueueExecutor : public core::Executor {
 public:
  void run_on_ui(std::function<void()> fn) override {
    ++ui_runs;
    fn();
  }
  // Both kinds of background work go into the one queue, so a test sees their order but not which
  // of the two calls brought them.
  void spawn_task(std::function<void()> fn) override { tasks.push_back(std::move(fn)); }
  void spawn_blocking(std::function<void()> fn) override { tasks.push_back(std::move(fn)); }
  // Each task is moved out and popped before it runs, so a task may queue further ones without
  // disturbing the loop; those run in the same pass.
  void run_all() {
    while (!tasks.empty()) {
      auto fn = std::move(tasks.front());
      tasks.pop_front();
      fn();
    }
  }
  std::deque<std::function<void()>> tasks;
  // Tests compare this before and after a call to tell whether the call went through run_on_ui.
  int ui_runs = 0;
};

// Every body records what it was given and answers a JSON text naming itself.
struct Calls {
  std::vector<std::string> list;
  // The list gets the whole text, while the answer is its first word as a JSON string: "secure_get
  // k" is listed in full and answers "secure_get" in quotes. Text without a space, such as
  // "print_page", is used whole, because substr accepts npos as a length. Nothing is escaped, so
  // the first word must be a plain name.
  core::Answer record(std::string what) {
    list.push_back(what);
    return core::Answer::json("\"" + what.substr(0, what.find(' ')) + "\"");
  }
};

// A dash marks an absent value, so that absent can be told from an empty string, from false and
// from 0 in the recorded text.
std::string opt(const std::optional<std::string>& v) {
  return v ? *v : "-";
}
std::string opt(const std::optional<bool>& v) {
  return v ? (*v ? "true" : "false") : "-";
}
std::string opt(const std::optional<std::uint64_t>& v) {
  return v ? std::to_string(*v) : "-";
}

// Records the arguments in the order the interface passes them, without the caller. The three
// secure store bodies are not even given a caller, so a caller refused for them has to be stopped
// before the body is reached.
class FakeShell : public ShellCommands {
 public:
  explicit FakeShell(Calls& c) : c_(c) {}
  core::Answer desktop_info(const core::Caller&) override { return c_.record("desktop_info"); }
  core::Answer notify_native(const core::Caller&, std::uint32_t id, const std::string& t,
                             const std::string& b, const std::optional<std::string>& tag) override {
    return c_.record("notify_native " + std::to_string(id) + " " + t + " " + b + " " + opt(tag));
  }
  core::Answer print_page(const core::Caller&) override { return c_.record("print_page"); }
  core::Answer hide_quick(const core::Caller&) override { return c_.record("hide_quick"); }
  core::Answer open_in_main(const core::Caller&, const std::string& p) override {
    return c_.record("open_in_main " + p);
  }
  core::Answer open_external(const core::Caller&, const std::string& u) override {
    return c_.record("open_external " + u);
  }
  core::Answer set_badge_part(const core::Caller&, const std::string& s, std::uint32_t n) override {
    return c_.record("set_badge_part " + s + " " + std::to_string(n));
  }
  core::Answer set_badge_count(const core::Caller&, std::uint32_t n) override {
    return c_.record("set_badge_count " + std::to_string(n));
  }
  core::Answer report_zorv_number(const core::Caller&, const std::string& d) override {
    return c_.record("report_zorv_number " + d);
  }
  core::Answer open_document(const core::Caller&, const std::string& k, const std::string& i,
                             const std::string& n) override {
    return c_.record("open_document " + k + " " + i + " " + n);
  }
  core::Answer open_browser(const core::Caller&, std::optional<bool> p,
                            const std::optional<std::string>& u) override {
    return c_.record("open_browser " + opt(p) + " " + opt(u));
  }
  core::Answer windows_list(const core::Caller&) override { return c_.record("windows_list"); }
  core::Answer windows_focus(const core::Caller&, const std::string& id) override {
    return c_.record("windows_focus " + id);
  }
  core::Answer secure_get(const std::string& k) override { return c_.record("secure_get " + k); }
  core::Answer secure_set(const std::string& k, const std::string& v) override {
    return c_.record("secure_set " + k + " " + v);
  }
  core::Answer secure_delete(const std::string& k) override {
    return c_.record("secure_delete " + k);
  }

 private:
  Calls& c_;
};

// `args` arrives as JSON text, not as parsed values: an object is recorded just as the page wrote
// it, and a JSON null as the word null.
class FakeBrowser : public browser::BrowserCommands {
 public:
  explicit FakeBrowser(Calls& c) : c_(c) {}
  core::Answer browser_chrome(const core::Caller&, const std::string& op,
                              const std::string& args) override {
    return c_.record("browser_chrome " + op + " " + args);
  }
  core::Answer browser_page(const core::Caller&, const std::string& op,
                            const std::string& args) override {
    return c_.record("browser_page " + op + " " + args);
  }

 private:
  Calls& c_;
};

// Holds two kinds of body. Most get arguments that were already read and return an answer; the six
// that take a whole Invocation read the payload and headers themselves, and must answer through
// its resolver.
class FakeDocs : public docs::DocsCommands {
 public:
  explicit FakeDocs(Calls& c) : c_(c) {}
  core::Answer doc_info(const core::Caller&, const std::string& h) override {
    return c_.record("doc_info " + h);
  }
  core::Answer doc_state(const core::Caller&, const docs::DocStateUpdate& u) override {
    // The fields go out in a fixed order with a dash for each one left out. An update without
    // `online` reads "doc_state h true false - 9 true N", where the dash holds its place between
    // `modified` and `version`.
    return c_.record("doc_state " + u.handle + " " + opt(u.loaded) + " " + opt(u.modified) + " " +
                     opt(u.online) + " " + opt(u.version) + " " + opt(u.can_write) + " " +
                     opt(u.name));
  }
  core::Answer doc_saved(const core::Caller&, const std::string& h, std::uint32_t r, bool ok,
                         const std::optional<std::string>& e) override {
    return c_.record("doc_saved " + h + " " + std::to_string(r) + " " + (ok ? "true" : "false") +
                     " " + opt(e));
  }
  core::Answer doc_command(const core::Caller&, const std::string& h,
                           const std::string& a) override {
    return c_.record("doc_command " + h + " " + a);
  }
  core::Answer doc_show_main(const core::Caller&, const std::string& h) override {
    return c_.record("doc_show_main " + h);
  }
  core::Answer doc_export_failed(const core::Caller&, const std::string& h, std::uint32_t r,
                                 const std::string& e) override {
    return c_.record("doc_export_failed " + h + " " + std::to_string(r) + " " + e);
  }
  core::Answer doc_linked(const core::Caller&, const std::string& h, const std::string& id,
                          std::uint64_t v) override {
    return c_.record("doc_linked " + h + " " + id + " " + std::to_string(v));
  }
  core::Answer tabs_new(const core::Caller&) override { return c_.record("tabs_new"); }
  core::Answer tabs_close(const core::Caller&, const std::string& id) override {
    return c_.record("tabs_close " + id);
  }
  core::Answer tabs_activate(const core::Caller&, const std::string& id) override {
    return c_.record("tabs_activate " + id);
  }
  core::Answer tabs_state(const core::Caller&) override { return c_.record("tabs_state"); }
  void doc_ai(core::Invocation call) override { whole("doc_ai", std::move(call)); }
  void doc_read_local(core::Invocation call) override { whole("doc_read_local", std::move(call)); }
  void doc_write_back(core::Invocation call) override { whole("doc_write_back", std::move(call)); }
  void doc_export_data(core::Invocation call) override {
    whole("doc_export_data", std::move(call));
  }
  void doc_session(core::Invocation call) override { whole("doc_session", std::move(call)); }
  void doc_cache(core::Invocation call) override { whole("doc_cache", std::move(call)); }

  // Records the payload unparsed, with "raw:" in front when it came as bytes, and then the handle
  // header or a dash. A raw body RAW with the handle h1 gives "doc_write_back raw:RAW h1". The
  // test sends that header in lower case, so the lookup must not depend on case.
  void whole(const std::string& name, core::Invocation call) {
    const std::string what = name + " " + (call.raw_body ? "raw:" : "") + call.payload + " " +
                             std::string(call.header("X-Doc-Handle").value_or("-"));
    // The resolver has to be used here, because `call` ends with this function and an unanswered
    // resolver would then report that no answer came.
    call.resolver.answer(c_.record(what));
  }

 private:
  Calls& c_;
};

// Notes the engine actions in the shared list as plain words. Asking for the status or whether the
// pack is installed leaves no entry, so a test can compare the list with exactly the actions it
// expects.
class FakeEngine : public engine::EngineCommands {
 public:
  explicit FakeEngine(Calls& c) : c_(c) {}
  // Passes on to the real check, so the refusals seen in the engine tests come from the production
  // rule and not from this fake.
  util::Status check_enginepack_caller(const core::Caller& caller) override {
    return engine::check_enginepack_caller(caller);
  }
  core::Answer engine_status_answer() override {
    return core::Answer::json("{\"install\":\"none\"}");
  }
  void close_pack_window() override { c_.list.push_back("close"); }
  void cancel_download() override { c_.list.push_back("cancel"); }
  void start_pack_remove() override { c_.list.push_back("remove"); }
  void ask_pack_remove() override { c_.list.push_back("ask remove"); }
  void start_pack_install() override { c_.list.push_back("install"); }
  bool pack_installed() override { return installed; }
  void set_engine_mode(engine::EngineMode m) override {
    c_.list.push_back(m == engine::EngineMode::local ? "mode local" : "mode server");
  }
  // Set by a test before the call; it decides whether "use_local" switches the mode or starts an
  // install.
  bool installed = false;

 private:
  Calls& c_;
};

const std::string kSvc = "https://localhost/next/home";
// Has no path or closing slash, so each caller built on it adds its own, such as "/tabs.html".
const std::string kApp = "qmapp://localhost";

// Without a window the label serves as both: caller("main", kSvc) is view "main" in window "main".
// Views that share a window with others name it, as "bchrome-1" does with "browser-1".
core::Caller caller(std::string label, std::optional<std::string> url, std::string window = "") {
  return {label, window.empty() ? label : window, std::move(url)};
}

// Every subsystem's table in one registry, as the program wires them.
core::CommandRegistry registry_of(core::Executor& executor,
                                  const app::SubsystemCommands& commands) {
  // The registry comes back by value but goes on using the executor and the command objects, so
  // those must live at least as long as it does.
  core::CommandRegistry r(executor);
  EXPECT_TRUE(app::register_commands(r, commands));
  return r;
}

// One complete dispatcher with its fakes. The declaration order carries the set-up: the fakes hold
// a reference to `calls`, and `dispatcher` is built from the fakes and the executor, so each has
// to stand below what it uses.
struct Fixture {
  Calls calls;
  FakeShell shell{calls};
  FakeBrowser browser{calls};
  FakeDocs docs{calls};
  FakeEngine engine{calls};
  QueueExecutor executor;
  core::CommandRegistry dispatcher = registry_of(executor, {shell, browser, docs, engine});
  Answers answers;

  // Builds the invocation without sending it, for tests that look at the state between sending and
  // answering or that add headers. The tag names the answer in the log and is the command's name
  // unless one is given, which matters when the same command is called twice.
  core::Invocation call(std::string command, core::Caller who, std::string payload = "{}",
                        bool raw = false, std::string tag = "") {
    core::Invocation inv;
    inv.command = command;
    inv.caller = std::move(who);
    inv.payload = std::move(payload);
    inv.raw_body = raw;
    inv.resolver = recording(answers, tag.empty() ? command : tag);
    return inv;
  }

  // Dispatches and runs any task; the one answer of the call.
  core::Answer run(std::string command, core::Caller who, std::string payload = "{}",
                   bool raw = false) {
    // Goes straight to the registry, past the permission table, so the answers are those of
    // argument reading, caller checks and bodies.
    core::Invocation inv = call(command, std::move(who), std::move(payload), raw);
    EXPECT_TRUE(dispatcher.invoke_handler(inv)) << command;
    executor.run_all();
    EXPECT_EQ(answers.got.size(), 1u) << command;
    // The check above does not stop the test, so an empty log is turned into an error answer here
    // instead of being read. The log is then cleared, so that the next call on this fixture can
    // again expect exactly one answer.
    core::Answer a = answers.got.empty() ? core::Answer::error("none") : answers.got.back().second;
    answers.got.clear();
    return a;
  }
};

// A caller every command's own checks accept, and valid arguments.
struct Valid {
  const char* command;
  core::Caller who;
  const char* payload;
  // True when the payload stands for a bytes body and not for JSON text.
  bool raw;
};
// Holds one row per command, built on first use and shared by the tests that go through all
// commands. A new command needs a row here as well as an entry in the permission table, and the
// counts of 37 in the first test have to follow.
const std::vector<Valid>& valid_calls() {
  static const std::vector<Valid> v = {
      {"desktop_info", caller("main", kSvc), "{}", false},
      {"notify_native", caller("main", kSvc), R"({"id":1,"title":"t","body":"b"})", false},
      {"print_page", caller("main", kSvc), "{}", false},
      {"hide_quick", caller("quick", kSvc), "{}", false},
      {"open_in_main", caller("quick", kSvc), R"({"path":"/next/mail"})", false},
      {"open_external", caller("main", kSvc), R"({"url":"https://example.com/"})", false},
      {"set_badge_part", caller("main", kSvc), R"({"source":"chat","count":3})", false},
      {"set_badge_count", caller("main", kSvc), R"({"count":3})", false},
      {"report_zorv_number", caller("main", kSvc), R"({"display":"98-41"})", false},
      {"open_document", caller("main", kSvc), R"({"kind":"docx","id":"a","name":"n"})", false},
      {"open_browser", caller("main", kSvc), "{}", false},
      {"windows_list", caller("main", kSvc), "{}", false},
      {"windows_focus", caller("main", kSvc), R"({"id":"doc-1"})", false},
      {"secure_get", caller("main", kSvc), R"({"key":"k"})", false},
      {"secure_set", caller("main", kSvc), R"({"key":"k","value":"v"})", false},
      {"secure_delete", caller("main", kSvc), R"({"key":"k"})", false},
      {"browser_chrome", caller("bchrome-1", kApp + "/browser/chrome.html", "browser-1"),
       R"({"op":"init"})", false},
      {"browser_page", caller("btab-1-1", kApp + "/browser/newtab.html", "browser-1"),
       R"({"op":"newtab","args":{}})", false},
      {"doc_info", caller("doc-1", kSvc), R"({"handle":"h"})", false},
      {"doc_state", caller("doc-1", kSvc), R"({"handle":"h"})", false},
      {"doc_saved", caller("doc-1", kSvc), R"({"handle":"h","req":1,"ok":true})", false},
      {"doc_command", caller("doc-1", kSvc), R"({"handle":"h","action":"save"})", false},
      {"doc_show_main", caller("doc-1", kSvc), R"({"handle":"h"})", false},
      {"doc_export_failed", caller("doc-1", kSvc), R"({"handle":"h","req":1,"error":"e"})", false},
      {"doc_linked", caller("doc-1", kSvc), R"({"handle":"h","id":"i","version":2})", false},
      {"doc_ai", caller("doc-1", kSvc), R"({"handle":"h","path":"p","body":{}})", false},
      {"doc_session", caller("doc-1", kSvc), R"({"handle":"h"})", false},
      {"doc_read_local", caller("doc-1", kSvc), R"({"handle":"h"})", false},
      {"doc_cache", caller("doc-1", kSvc), "bytes", true},
      {"doc_write_back", caller("doc-1", kSvc), "bytes", true},
      {"doc_export_data", caller("doc-1", kSvc), "bytes", true},
      {"tabs_new", caller("doctabbar-1", kApp + "/tabs.html", "doctabs-1"), "{}", false},
      {"tabs_close", caller("doctabbar-1", kApp + "/tabs.html", "doctabs-1"), R"({"id":"doc-2"})",
       false},
      {"tabs_activate", caller("doctabbar-1", kApp + "/tabs.html", "doctabs-1"),
       R"({"id":"doc-2"})", false},
      {"tabs_state", caller("doctabbar-1", kApp + "/tabs.html", "doctabs-1"), "{}", false},
      {"engine_action", caller("enginepack", kApp + "/enginepack.html"), R"({"action":"install"})",
       false},
      {"engine_status", caller("enginepack", kApp + "/enginepack.html"), "{}", false},
  };
  return v;
}

TEST(Dispatcher, KnowsExactlyTheCommandsOfThePermissionTable) {
  Fixture f;
  const auto names = f.dispatcher.command_names();
  ASSERT_EQ(names.size(), 37u);
  // Compared as sequences and not as sets, so the registry has to list its names in the same order
  // as the permission table, with none missing and none extra.
  std::vector<std::string> mine(names.begin(), names.end()), table;
  for (const auto& [cmd, rules] : config::builtin_access_table()) table.push_back(cmd);
  EXPECT_EQ(mine, table);
  // Collects every command that does not run on the UI thread. Moving a command from one side to
  // the other therefore fails here until the expected set is changed too.
  std::set<std::string> tasks;
  for (auto n : names) {
    if (f.dispatcher.thread_of(n) != core::CommandThread::ui) tasks.emplace(n);
  }
  EXPECT_EQ(tasks,
            (std::set<std::string>{"secure_get", "secure_set", "secure_delete", "browser_chrome",
                                   "browser_page", "doc_ai", "doc_cache", "doc_session",
                                   "doc_read_local", "doc_write_back", "doc_export_data"}));
  EXPECT_EQ(valid_calls().size(), 37u);
}

TEST(Dispatcher, DeclinesOtherNamesWithoutAnswering) {
  Fixture f;
  // Names are matched exactly: a capital, a trailing space or a dash for an underscore is enough
  // to miss.
  for (const char* name : {"Desktop_info", "desktop_info ", "DESKTOP_INFO", "desktop-info", "",
                           "plugin:event|listen", "engine_Status"}) {
    f.answers.got.clear();  // the last call's resolver answered when it was dropped
    core::Invocation inv = f.call(name, caller("main", kSvc));
    EXPECT_FALSE(f.dispatcher.invoke_handler(inv)) << name;
    // A declined call leaves the invocation and its resolver with the sender, who can still give
    // an answer of its own. The command gate needs this to report a name that has no handler.
    EXPECT_FALSE(inv.resolver.answered()) << name;
    EXPECT_TRUE(f.answers.got.empty()) << name;
  }
  EXPECT_TRUE(f.calls.list.empty());
}

// UI commands answer before invoke_handler returns; tasks only once the pool runs them.
TEST(Dispatcher, UiCommandsAnswerAtOnceTasksOnThePool) {
  Fixture f;
  for (const Valid& v : valid_calls()) {
    core::Invocation inv = f.call(v.command, v.who, v.payload, v.raw);
    // The counter runs on through all rows, so the check below looks at the difference: 1 for a UI
    // command, 0 for a task.
    const int ui_before = f.executor.ui_runs;
    ASSERT_TRUE(f.dispatcher.invoke_handler(inv)) << v.command;
    const bool task = f.dispatcher.thread_of(v.command) != core::CommandThread::ui;
    EXPECT_EQ(f.executor.ui_runs - ui_before, task ? 0 : 1) << v.command;
    // Looks at the log before the queue is run. A UI command has its answer by now; a task has
    // none and waits as the single entry in the queue. After run_all() both kinds must have
    // exactly one.
    EXPECT_EQ(f.answers.got.size(), task ? 0u : 1u) << v.command;
    EXPECT_EQ(f.executor.tasks.size(), task ? 1u : 0u) << v.command;
    f.executor.run_all();
    ASSERT_EQ(f.answers.got.size(), 1u) << v.command;
    EXPECT_TRUE(f.answers.got[0].second.ok) << v.command << ": " << f.answers.got[0].second.text;
    f.answers.got.clear();
  }
}

TEST(Dispatcher, TaskAnswersMayArriveInAnyOrder) {
  Fixture f;
  for (const char* tag : {"first", "second"}) {
    // The tag also serves as the key, so the two calls can be told apart both in the answers and
    // in the recorded calls.
    core::Invocation inv = f.call("secure_get", caller("main", kSvc),
                                  std::string(R"({"key":")") + tag + "\"}", false, tag);
    ASSERT_TRUE(f.dispatcher.invoke_handler(inv));
  }
  ASSERT_EQ(f.executor.tasks.size(), 2u);
  // The tasks are called in place, last one first, instead of through run_all(), which would keep
  // the order of sending. Each answer must still carry the tag of its own call.
  f.executor.tasks.back()();
  f.executor.tasks.front()();
  ASSERT_EQ(f.answers.got.size(), 2u);
  EXPECT_EQ(f.answers.got[0].first, "second");
  EXPECT_EQ(f.answers.got[1].first, "first");
  EXPECT_EQ(f.calls.list, (std::vector<std::string>{"secure_get second", "secure_get first"}));
}

// The page sees these texts, so they are spelled out here word for word. missing("id",
// "notify_native") gives "invalid args `id` for command `notify_native`: command notify_native
// missing required key id".
std::string arg_error(const std::string& key, const std::string& cmd, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
}
std::string missing(const std::string& key, const std::string& cmd) {
  return arg_error(key, cmd, "command " + cmd + " missing required key " + key);
}
// The text for a command that wants named arguments but was sent bytes. It names the first
// argument the command reads, as that is where reading stops.
std::string bytes(const std::string& key, const std::string& cmd) {
  return arg_error(key, cmd,
                   "command " + cmd + " expected a value for key " + key +
                       " but the IPC call used a bytes payload");
}

TEST(Dispatcher, ArgumentsAreReadInOrderWithTheirErrorTexts) {
  const core::Caller main = caller("main", kSvc);
  const core::Caller doc = caller("doc-1", kSvc);
  const core::Caller pack = caller("enginepack", kApp + "/enginepack.html");
  const core::Caller chrome = caller("bchrome-1", kApp + "/browser/chrome.html", "browser-1");
  // The number must be written as an integer, not merely have a whole value: 1.0 is refused like
  // 1.5. The upper bound itself is accepted, as the case with 4294967295 and no title shows by
  // failing at the title, while 4294967296 is refused.
  const std::string u32 = "expected an integer from 0 to 4294967295";
  struct Case {
    const char* command;
    core::Caller who;
    std::string payload;
    bool raw;
    // The whole answer is compared, so both the kind of answer and its exact text count.
    core::Answer want;
  };
  // Arguments are read in a fixed order and the first problem decides the answer. A payload that
  // is an array or no JSON at all behaves like an empty object, so its first key is reported
  // missing. A null is accepted for an optional argument and refused for a required one. For
  // `version` the largest accepted value is 18446744073709551615; one more no longer fits 64 bits
  // and is quoted in the error as the floating-point number 1.8446744073709552e+19.
  const std::vector<Case> cases = {
      {"notify_native", main, "{}", false, core::Answer::error(missing("id", "notify_native"))},
      {"notify_native", main, R"({"id":1.5,"title":"t","body":"b"})", false,
       core::Answer::error(arg_error("id", "notify_native", "invalid type: number `1.5`, " + u32))},
      {"notify_native", main, R"({"id":1.0,"title":"t","body":"b"})", false,
       core::Answer::error(arg_error("id", "notify_native", "invalid type: number `1.0`, " + u32))},
      {"notify_native", main, R"({"id":-1,"title":"t","body":"b"})", false,
       core::Answer::error(arg_error("id", "notify_native", "invalid type: integer `-1`, " + u32))},
      {"notify_native", main, R"({"id":4294967296,"title":"t","body":"b"})", false,
       core::Answer::error(
           arg_error("id", "notify_native", "invalid type: integer `4294967296`, " + u32))},
      {"notify_native", main, R"({"id":"1","title":"t","body":"b"})", false,
       core::Answer::error(arg_error("id", "notify_native", "invalid type: string \"1\", " + u32))},
      {"notify_native", main, R"({"id":null,"title":"t","body":"b"})", false,
       core::Answer::error(arg_error("id", "notify_native", "invalid type: null, " + u32))},
      {"notify_native", main, R"({"id":4294967295,"body":"b"})", false,
       core::Answer::error(missing("title", "notify_native"))},
      {"notify_native", main, R"({"id":1,"title":"t","body":7})", false,
       core::Answer::error(
           arg_error("body", "notify_native", "invalid type: integer `7`, expected a string"))},
      {"notify_native", main, R"({"id":4294967295,"title":"t","body":"b","tag":null})", false,
       core::Answer::json("\"notify_native\"")},
      {"notify_native", main, R"({"id":1,"title":"t","body":"b","tag":false})", false,
       core::Answer::error(
           arg_error("tag", "notify_native", "invalid type: boolean `false`, expected a string"))},
      {"notify_native", main, "[1,2]", false, core::Answer::error(missing("id", "notify_native"))},
      {"notify_native", main, "not json", false,
       core::Answer::error(missing("id", "notify_native"))},
      {"notify_native", main, "x", true, core::Answer::error(bytes("id", "notify_native"))},
      {"open_browser", main, "x", true, core::Answer::error(bytes("private", "open_browser"))},
      {"open_browser", main, R"({"private":"yes"})", false,
       core::Answer::error(arg_error("private", "open_browser",
                                     "invalid type: string \"yes\", expected true or false"))},
      {"open_browser", main, R"({"private":null,"url":null})", false,
       core::Answer::json("\"open_browser\"")},
      // A refused caller still gets the argument error first.
      {"set_badge_part", caller("quick", kSvc), R"({"source":"chat"})", false,
       core::Answer::error(missing("count", "set_badge_part"))},
      {"secure_get", caller("quick", kSvc), "{}", false,
       core::Answer::error(missing("key", "secure_get"))},
      {"secure_set", main, R"({"key":"k"})", false,
       core::Answer::error(missing("value", "secure_set"))},
      {"doc_linked", doc, R"({"handle":"h","id":"i","version":18446744073709551615})", false,
       core::Answer::json("\"doc_linked\"")},
      {"doc_linked", doc, R"({"handle":"h","id":"i","version":18446744073709551616})", false,
       core::Answer::error(
           arg_error("version", "doc_linked",
                     "invalid type: number `1.8446744073709552e+19`, expected an integer "
                     "from 0 to 18446744073709551615"))},
      {"doc_state", doc, R"({"handle":"h","canWrite":1})", false,
       core::Answer::error(arg_error("canWrite", "doc_state",
                                     "invalid type: integer `1`, expected true or false"))},
      {"doc_saved", doc, R"({"handle":"h","req":1})", false,
       core::Answer::error(missing("ok", "doc_saved"))},
      {"engine_action", caller("main", kSvc), "{}", false,
       core::Answer::error(missing("action", "engine_action"))},
      {"browser_chrome", chrome, R"({"args":{}})", false,
       core::Answer::error(missing("op", "browser_chrome"))},
      {"tabs_close", caller("doctabbar-1", kApp + "/tabs.html"), "{}", false,
       core::Answer::error(missing("id", "tabs_close"))},
  };
  Fixture f;
  for (const Case& c : cases) {
    // One fixture serves all cases, since run() clears the answers each time. The list of recorded
    // calls keeps growing, but nothing here reads it.
    EXPECT_EQ(f.run(c.command, c.who, c.payload, c.raw), c.want) << c.command << " " << c.payload;
  }
}

TEST(Dispatcher, BodiesGetTheArgumentsAsRead) {
  Fixture f;
  f.run("notify_native", caller("main", kSvc), R"({"id":7,"title":"T","body":"B","tag":"chat:x"})");
  f.run("open_browser", caller("main", kSvc), R"({"private":true,"url":"https://a.test/"})");
  f.run("doc_state", caller("doc-1", kSvc),
        R"({"handle":"h","loaded":true,"modified":false,"version":9,"canWrite":true,"name":"N"})");
  f.run("browser_chrome", caller("bchrome-1", kApp + "/browser/chrome.html", "browser-1"),
        R"({"op":"navigate","args":{"input":"x"}})");
  f.run("browser_page", caller("btab-1-1", kApp + "/browser/newtab.html", "browser-1"),
        R"({"op":"newtab","args":null})");
  // Built by hand because run() has no way to set headers, and this body takes its handle from
  // one.
  core::Invocation raw = f.call("doc_write_back", caller("doc-1", kSvc), "RAW", true);
  raw.headers = {{"x-doc-handle", "h1"}, {"x-doc-version", "3"}};
  ASSERT_TRUE(f.dispatcher.invoke_handler(raw));
  f.executor.run_all();
  // The entries stand in the order the calls were made. They show that a left-out `online` reaches
  // the body as absent, that browser arguments keep their JSON text, and that an explicit null is
  // passed on as null.
  EXPECT_EQ(f.calls.list,
            (std::vector<std::string>{
                "notify_native 7 T B chat:x", "open_browser true https://a.test/",
                "doc_state h true false - 9 true N", "browser_chrome navigate {\"input\":\"x\"}",
                "browser_page newtab null", "doc_write_back raw:RAW h1"}));
}

TEST(Dispatcher, ShellCallerChecks) {
  struct Case {
    const char* command;
    const char* payload;
    core::Caller who;
    bool allowed;
  };
  const std::string host = "http://127.0.0.1:39811/desktop/doc";
  const std::vector<Case> cases = {
      {"desktop_info", "{}", caller("main", kSvc), true},
      {"desktop_info", "{}", caller("main", "https://www.localhost/next/home"), true},
      {"desktop_info", "{}", caller("main", kApp + "/index.html"), false},
      {"desktop_info", "{}", caller("quick", kSvc), true},
      {"desktop_info", "{}", caller("main", "https://localhost:8443/next/home"), false},
      {"desktop_info", "{}", caller("main", "https://u@localhost/next/home"), false},
      {"desktop_info", "{}", caller("main", "http://localhost/next/home"), false},
      {"desktop_info", "{}", caller("main", "https://mail.localhost/"), false},
      {"desktop_info", "{}", caller("main", std::nullopt), false},
      {"open_external", R"({"url":"u"})", caller("doc-1", host), false},
      {"open_external", R"({"url":"u"})", caller("doc-1", kSvc), true},
      {"notify_native", R"({"id":1,"title":"t","body":"b"})", caller("quick", kSvc), false},
      {"notify_native", R"({"id":1,"title":"t","body":"b"})", caller("main", kSvc), true},
      {"notify_native", R"({"id":1,"title":"t","body":"b"})", caller("Main", kSvc), false},
      {"open_in_main", R"({"path":"/"})", caller("main", kSvc), false},
      {"open_in_main", R"({"path":"/"})", caller("quick", kSvc), true},
      {"hide_quick", "{}", caller("quick", kApp + "/index.html"), false},
      {"print_page", "{}", caller("main", kApp + "/index.html"), false},
      {"secure_get", R"({"key":"k"})", caller("quick", kSvc), false},
      {"secure_delete", R"({"key":"k"})", caller("main", kSvc), true},
      {"windows_list", "{}", caller("viewer-1", kSvc), false},
  };
  Fixture f;
  for (const Case& c : cases) {
    // The payloads are complete, since an argument error would come before the caller check and
    // hide its result.
    const core::Answer a = f.run(c.command, c.who, c.payload);
    if (c.allowed) {
      EXPECT_TRUE(a.ok) << c.command << " " << c.who.url.value_or("-");
    } else {
      EXPECT_EQ(a, core::Answer::error("forbidden")) << c.command << " " << c.who.url.value_or("-");
    }
  }
  // Refused calls never reach a body.
  EXPECT_EQ(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.allowed; }),
            static_cast<long>(f.calls.list.size()));
}

TEST(Dispatcher, EngineActionSubDispatch) {
  const core::Caller pack = caller("enginepack", kApp + "/enginepack.html");
  struct Case {
    const char* action;
    bool installed;
    std::vector<std::string> calls;
    // True when the action is known and answers with the engine status; false when the answer is
    // "unknown action".
    bool status;
  };
  // "use_local" depends on the pack: with it installed the mode changes, without it an install is
  // started and the mode is left alone. "use_server" makes no such distinction. Action names are
  // matched exactly, so "Install" and the empty string are unknown and start nothing.
  const std::vector<Case> cases = {
      {"close", false, {"close"}, true},
      {"cancel", false, {"cancel"}, true},
      {"remove", false, {"remove"}, true},
      {"ask_remove", false, {"ask remove"}, true},
      {"install", false, {"install"}, true},
      {"use_local", true, {"mode local"}, true},
      {"use_local", false, {"install"}, true},
      {"use_server", false, {"mode server"}, true},
      {"Install", false, {}, false},
      {"use_Local", false, {}, false},
      {"", false, {}, false},
  };
  for (const Case& c : cases) {
    // Each case gets its own fixture, because both the `installed` flag and the recorded calls
    // would otherwise carry over into the next one.
    Fixture f;
    f.engine.installed = c.installed;
    const core::Answer a =
        f.run("engine_action", pack, std::string(R"({"action":")") + c.action + "\"}");
    EXPECT_EQ(f.calls.list, c.calls) << c.action;
    EXPECT_EQ(a, c.status ? core::Answer::json("{\"install\":\"none\"}")
                          : core::Answer::error("unknown action"))
        << c.action;
  }
  // Each of these callers breaks one part of the rule: the right label on a service page, the
  // right page under another label, another host under the same scheme, and no URL. Label and page
  // therefore have to match together.
  for (const core::Caller& refused :
       {caller("enginepack", kSvc), caller("main", kApp + "/enginepack.html"),
        caller("enginepack", "qmapp://other/enginepack.html"),
        caller("enginepack", std::nullopt)}) {
    Fixture f;
    EXPECT_EQ(f.run("engine_action", refused, R"({"action":"install"})"),
              core::Answer::error("forbidden"));
    // Reading the status is held to the same caller rule as acting, even though it changes
    // nothing.
    EXPECT_EQ(f.run("engine_status", refused), core::Answer::error("forbidden"));
    EXPECT_TRUE(f.calls.list.empty());
  }
}

TEST(Resolver, AnswersExactlyOnceAndNeverLeavesAPageWaiting) {
  Answers log;
  {
    // The first answer stands: the reject() after it adds nothing to the log, which is why "late"
    // does not appear below.
    core::Resolver r = recording(log, "a");
    r.resolve("1");
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  { core::Resolver dropped = recording(log, "b"); }
  {
    // Assigning over a resolver that has not answered makes the old one answer first. So "c" is
    // logged with the no-answer error before "d" gets its result.
    core::Resolver replaced = recording(log, "c");
    replaced = recording(log, "d");
    replaced.resolve("2");
  }
  // The log stands outside the inner blocks, so it also receives what the resolvers send while
  // they are destroyed. Four resolvers were made and four answers are expected: two given and two
  // sent for want of one.
  ASSERT_EQ(log.got.size(), 4u);
  EXPECT_EQ(log.got[0], (std::pair<std::string, core::Answer>{"a", core::Answer::json("1")}));
  EXPECT_EQ(log.got[1],
            (std::pair<std::string, core::Answer>{"b", core::Answer::error(core::kNoAnswer)}));
  EXPECT_EQ(log.got[2],
            (std::pair<std::string, core::Answer>{"c", core::Answer::error(core::kNoAnswer)}));
  EXPECT_EQ(log.got[3], (std::pair<std::string, core::Answer>{"d", core::Answer::json("2")}));
}

TEST(CommandGate, TableFirstThenDispatcher) {
  Fixture f;
  const auto& table = config::builtin_access_table();
  // Sends the call through the permission table and then the registry, unlike Fixture::run(),
  // which starts at the registry. The invocation is handed over for good, so the answer can be
  // read only from the log.
  auto gate = [&](std::string command, core::Caller who, std::string payload = "{}") {
    core::handle_page_call(table, f.dispatcher,
                           f.call(command, std::move(who), std::move(payload)));
    f.executor.run_all();
    EXPECT_EQ(f.answers.got.size(), 1u) << command;
    core::Answer a = f.answers.got.back().second;
    f.answers.got.clear();
    return a;
  };
  // The table refuses before any argument is read.
  EXPECT_EQ(gate("set_badge_part", caller("quick", kSvc)),
            core::Answer::error("Command set_badge_part not allowed by ACL"));
  // Sent straight to the registry, this same call is refused with "forbidden". The different text
  // here shows that the table stopped it first.
  EXPECT_EQ(gate("open_in_main", caller("main", kSvc), R"({"path":"/"})"),
            core::Answer::error("Command open_in_main not allowed by ACL"));
  EXPECT_EQ(gate("plugin:dialog|confirm", caller("main", kSvc)),
            core::Answer::error("Command plugin:dialog|confirm not allowed by ACL"));
  // The table matches names exactly as well. A name it does not know is refused as not allowed,
  // and not reported as not found.
  EXPECT_EQ(gate("Desktop_info", caller("main", kSvc)),
            core::Answer::error("Command Desktop_info not allowed by ACL"));
  // Allowed by the table, refused by the command's own check.
  EXPECT_EQ(gate("desktop_info", caller("main", kApp + "/index.html")),
            core::Answer::error("forbidden"));
  // The table lets "doc-1" through on the loopback page, and the command's own rule then turns it
  // away. Neither check replaces the other.
  EXPECT_EQ(
      gate("open_external", caller("doc-1", "http://127.0.0.1:5000/desktop/doc"), R"({"url":"u"})"),
      core::Answer::error("forbidden"));
  EXPECT_EQ(gate("secure_get", caller("main", kSvc), R"({"key":"k"})"),
            core::Answer::json("\"secure_get\""));
  // Of all the calls above only the last one got as far as a body; a refusal at either stage must
  // leave no trace in the list.
  EXPECT_TRUE(f.calls.list.size() == 1 && f.calls.list[0] == "secure_get k");

  // A name the table grants but no handler takes.
  config::AccessTable extra = table;
  // Extends a copy of the table, which leaves the built-in one as it is for the other tests.
  extra.emplace("extra_command",
                std::vector<config::AccessRule>{config::AccessRule::local({"main"}, {})});
  // The registry declines the name and leaves the resolver unanswered, so the gate answers "not
  // found" itself. Otherwise the page would get the general no-answer error when the resolver is
  // dropped.
  core::handle_page_call(extra, f.dispatcher, f.call("extra_command", caller("main", kApp + "/")));
  ASSERT_EQ(f.answers.got.size(), 1u);
  EXPECT_EQ(f.answers.got[0].second, core::Answer::error("Command extra_command not found"));
}

// The stand-ins of the subsystems that are not built yet.
TEST(Placeholders, EveryBodyAnswersUnavailable) {
  UnavailableShellCommands shell;
  browser::UnavailableBrowserCommands browser;
  docs::UnavailableDocsCommands docs;
  qm::testing::UnavailableEngineCommands engine;
  QueueExecutor executor;
  // The same wiring as in Fixture, so these bodies sit behind the same argument reading and caller
  // checks as the fakes.
  core::CommandRegistry dispatcher = registry_of(executor, {shell, browser, docs, engine});
  // These calls pass the permission table, the argument reading and the caller checks, so the
  // "unavailable" expected below can come only from the bodies. A refusal on the way would show a
  // different text.
  for (const Valid& v : valid_calls()) {
    // Made anew for each command and declared before the invocation, so it outlives the resolver
    // that writes to it.
    Answers log;
    core::Invocation inv;
    inv.command = v.command;
    inv.caller = v.who;
    inv.payload = v.payload;
    inv.raw_body = v.raw;
    inv.resolver = recording(log, v.command);
    core::handle_page_call(config::builtin_access_table(), dispatcher, std::move(inv));
    // Needed for the commands that run as tasks, which have not answered yet; for UI commands the
    // queue is empty and this does nothing.
    executor.run_all();
    ASSERT_EQ(log.got.size(), 1u) << v.command;
    EXPECT_EQ(log.got[0].second, core::Answer::error("unavailable")) << v.command;
  }
}

}  // namespace
}  // namespace qm::shell
