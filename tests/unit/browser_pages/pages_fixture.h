/*
 * Builds the shared setup for tests of the internal pages' ops: import tools that answer from
 * prepared data, a host whose calls run replaceable functions, and a log of side effects.
 * `PagesFixture::context` makes a `ScriptedCall` with logging functions, a test replaces those it
 * cares about through `actions`, and `call` passes the whole to `run_page_op`. Ops work on the
 * fixture's own browser and tools, so the fixture must outlive every `ScriptedCall` taken from it.
 */
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/import/import_tools.h"
#include "browser/model/browser.h"
#include "browser/pageops/page_op_context.h"
#include "browser/pageops/page_op_table.h"
#include "platform/dialogs.h"
#include "unit/browser/browser_fixture.h"
#include "util/result.h"
#include "util/url.h"

namespace qm::browser::testing {

using Json = nlohmann::json;

// Import tools that answer what the test set, and record what they were asked.
class ScriptedImportTools final : public ImportTools {
 public:
  std::vector<ImportSource> list_sources() override { return sources; }
  // The id is recorded before the lookup, so requests that fail are seen too. The match is exact:
  // with only "chrome" in `results`, "Chrome" fails.
  util::Result<ImportResult> import_from_browser(const std::string& id) override {
    browser_ids.push_back(id);
    auto it = results.find(id);
    if (it == results.end()) return util::fail("unknown browser");
    return it->second;
  }
  // Never opens the file. The path is kept as text so that a test can compare it with what the
  // file chooser returned.
  util::Result<ImportResult> import_bookmarks_html(const std::filesystem::path& file) override {
    html_files.push_back(file.string());
    return html_result;
  }

  std::vector<ImportSource> sources;
  std::map<std::string, ImportResult> results;
  ImportResult html_result{"html", {}, {}, {}, std::nullopt};
  std::vector<std::string> browser_ids;
  std::vector<std::string> html_files;
};

// What the ops asked of windows, tabs and dialogs, in order.
struct ActionLog {
  // Guards `calls`, so steps that run on another thread can log as well.
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Returns a copy and leaves the entries in place, so a later call returns the earlier entries
  // again.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

inline util::AesKey test_key() {
  util::AesKey key{};
  key.fill(7);
  return key;
}

// What a test makes the page ops' host do, one function a call; the defaults do nothing (or
// fail).
struct PageScript {
  // Refuses by default: an op that needs a UI step gets an error unless the test supplies a
  // function here.
  std::function<util::Status(std::function<void()> step)> post_ui = [](std::function<void()>) {
    return util::Status(util::fail("unavailable"));
  };
  std::function<void(const std::string&, const std::string&, const std::string&, bool)>
      open_newtab_main = [](const std::string&, const std::string&, const std::string&, bool) {};
  std::function<void(const util::Url&)> ask_open_external = [](const util::Url&) {};
  std::function<std::vector<std::string>(const platform::OpenFileRequest&)> choose_files =
      [](const platform::OpenFileRequest&) { return std::vector<std::string>(); };
  // Calls `done` at once, because an op that waits for the clearing would otherwise sit out its
  // whole time limit.
  std::function<void(const std::string&, bool, std::function<void()>)> clear_website_data =
      [](const std::string&, bool, std::function<void()> done) { done(); };
  std::function<NewtabBodies()> fetch_newtab = [] { return NewtabBodies(); };
  std::function<util::Result<std::string>(const std::string&)> fetch_source =
      [](const std::string&) { return util::Result<std::string>(util::fail("unavailable")); };
  std::function<void()> set_default_browser = [] {};
  std::function<std::string()> lists_version = [] { return std::string(); };
  std::function<void(const std::vector<std::string>&)> import_done_main =
      [](const std::vector<std::string>&) {};
  std::function<void(const std::string&)> open_file = [](const std::string&) {};
  std::function<void(const std::string&)> reveal_file = [](const std::string&) {};
  std::function<bool(const std::string&)> start_download_retry = [](const std::string&) {
    return false;
  };
};

// The page ops' host as a test scripts it.
class ScriptedPageHost final : public PageOpHost {
 public:
  // The functions are looked up in `actions` at each call, so one replaced after construction
  // takes effect from the next call on.
  explicit ScriptedPageHost(PageScript script) : actions(std::move(script)) {}
  util::Status post_ui(std::function<void()> step) override {
    return actions.post_ui(std::move(step));
  }
  void open_newtab_main(const std::string& w, const std::string& t, const std::string& url,
                        bool new_tab) override {
    actions.open_newtab_main(w, t, url, new_tab);
  }
  void ask_open_external(const util::Url& url) override { actions.ask_open_external(url); }
  std::vector<std::string> choose_files(const platform::OpenFileRequest& r) override {
    return actions.choose_files(r);
  }
  void clear_website_data(const std::string& tab, bool is_private,
                          std::function<void()> done) override {
    actions.clear_website_data(tab, is_private, std::move(done));
  }
  NewtabBodies fetch_newtab() override { return actions.fetch_newtab(); }
  util::Result<std::string> fetch_source(const std::string& url) override {
    return actions.fetch_source(url);
  }
  void set_default_browser() override { actions.set_default_browser(); }
  std::string lists_version() override { return actions.lists_version(); }
  void import_done_main(const std::vector<std::string>& urls) override {
    actions.import_done_main(urls);
  }
  void open_file(const std::string& path) override { actions.open_file(path); }
  void reveal_file(const std::string& path) override { actions.reveal_file(path); }
  bool start_download_retry(const std::string& id) override {
    return actions.start_download_retry(id);
  }

  PageScript actions;
};

// One call of an internal page whose host the test scripts through `actions`; it passes as the
// call's context.
struct ScriptedCall {
  // `context` is given the `host` member, not the caller's script, so what a test later changes in
  // `actions` reaches the op.
  ScriptedCall(Browser& browser, ImportTools& tools, bool is_private, PageScript script)
      : host(std::move(script)),
        context{.browser = browser,
                .import_tools = tools,
                .host = host,
                .tab_label = "btab-1-2",
                .window_label = "browser-1",
                .is_private = is_private} {}
  // A copy's `context` and reference members would still point into the original.
  // `PagesFixture::context` can return one by value all the same, since the returned object is
  // built directly in the caller's variable.
  ScriptedCall(const ScriptedCall&) = delete;
  ScriptedCall& operator=(const ScriptedCall&) = delete;
  // Lets a `ScriptedCall` be passed wherever a `PageOpContext&` is expected, as
  // `PagesFixture::call` does.
  operator PageOpContext&() { return context; }

  // Must stay declared before `context`, and both before the two references below: members are
  // initialized in this order, and each later one uses an earlier one.
  ScriptedPageHost host;
  PageOpContext context;
  PageScript& actions = host.actions;
  // How long an op waits for a UI step. Tests shorten it so that a timeout takes milliseconds.
  std::chrono::milliseconds& ui_limit = context.ui_limit;
};

// A browser record with a key for "history.bin", and actions that run UI steps at once and log
// every call.
class PagesFixture {
 public:
  // The key is in place before the browser is constructed. History counts as loaded although no
  // file was read, so it holds just what a test puts there. The window's name matches the
  // `window_label` that `ScriptedCall` passes.
  PagesFixture() {
    BrowserEnv e = files.env();
    files.host.key = [] { return std::optional(test_key()); };
    browser = std::make_unique<Browser>(std::move(e));
    browser->history_loaded = true;
    browser->windows.lock()->emplace("browser-1", window_with(1, {"about:blank"}));
  }

  // The functions capture a copy of the shared pointer, not `this`, so the log stays alive for as
  // long as any of them does. The local `log` exists because a member can't be captured by name.
  ScriptedCall context(bool is_private = false) {
    PageScript c;
    auto log = this->log;
    // Runs the step on the calling thread before it returns. An op that waits for its step
    // therefore finds it finished, and whatever the step logs follows "post".
    c.post_ui = [log](std::function<void()> step) {
      log->add("post");
      step();
      return util::Status();
    };
    c.open_newtab_main = [log](const std::string& w, const std::string& t, const std::string& url,
                               bool new_tab) {
      log->add("open " + w + " " + t + " " + url + (new_tab ? " new" : " same"));
    };
    c.ask_open_external = [log](const util::Url& url) { log->add("ask " + url.href()); };
    c.clear_website_data = [log](const std::string& tab, bool is_private,
                                 std::function<void()> done) {
      log->add("clear " + tab + (is_private ? " private" : " shared"));
      done();
    };
    c.set_default_browser = [log] { log->add("default apps"); };
    c.import_done_main = [log](const std::vector<std::string>& urls) {
      std::string all;
      // Each address brings its own leading space: two addresses a and b give "tabs a b", and an
      // empty list gives just "tabs".
      for (const std::string& u : urls) all += " " + u;
      log->add("tabs" + all);
    };
    c.open_file = [log](const std::string& p) { log->add("open file " + p); };
    c.reveal_file = [log](const std::string& p) { log->add("reveal " + p); };
    c.start_download_retry = [log](const std::string& id) {
      log->add("retry " + id);
      // Reports the retry as started, where the default in `PageScript` reports that it was not.
      return true;
    };
    return ScriptedCall(*browser, tools, is_private, std::move(c));
  }

  // Without arguments the op receives the text "null", which is valid JSON, and not an empty
  // string.
  core::Answer call(PageOpContext& c, const std::string& op, const Json& args = nullptr) {
    return run_page_op(c, op, args.dump());
  }
  core::Answer call(const std::string& op, const Json& args = nullptr) {
    // A new context for each call, so changes to `actions` can't be made here; a test that needs
    // them builds its own and uses the overload above. The browser and the log are shared between
    // calls.
    ScriptedCall c = context();
    return call(c, op, args);
  }
  // The answer's JSON; fails the test on an error answer.
  static Json value(const core::Answer& a) {
    // An error's text is shown in the failure message but not parsed, since it need not be JSON
    // and parsing could throw. The caller then goes on with a null value.
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? Json::parse(a.text) : Json();
  }

  BrowserFixture files;
  ScriptedImportTools tools;
  std::shared_ptr<ActionLog> log = std::make_shared<ActionLog>();
  // Declared last so that it is destroyed first, while the files, tools and log still exist.
  std::unique_ptr<Browser> browser;
};

inline Visit visit(std::string url, std::string title, std::int64_t last, std::uint32_t visits) {
  return Visit{std::move(url), std::move(title), last, visits};
}

inline Download download(std::string id, std::string url, std::string state, std::string path = {},
                         bool is_private = false) {
  Download d;
  d.id = std::move(id);
  d.url = std::move(url);
  d.path = std::move(path);
  // Reads `d.path`, because the parameter has been moved from by now. "/d/a.txt" gives the name
  // "a.txt"; an empty path gives an empty name.
  d.name = std::filesystem::path(d.path).filename().string();
  d.state = std::move(state);
  d.is_private = is_private;
  return d;
}

}  // namespace qm::browser::testing
