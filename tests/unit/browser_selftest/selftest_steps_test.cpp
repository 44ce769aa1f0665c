/*
 * Checks the browser side of the selftest: run_selftest_step takes a step and its arguments as
 * JSON, calls the browser and answers in JSON text. FakeBrowser supplies the tabs and windows as
 * plain lists and logs the calls that would change something, so a test compares both the answer
 * and the log. Closing or activating leaves the lists as they are; a gated window open is the one
 * call that adds to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "browser/selftest/selftest_step_main.h"

namespace qm::browser::selftest {
namespace {

using nlohmann::json;

// A browser of plain lists that logs what the steps asked of it.
class FakeBrowser final : public SelftestBrowser {
 public:
  std::vector<std::string> tabs, windows;
  // A window missing here answers nullopt, which is different from a window that says it has no
  // focus.
  std::map<std::string, bool> focused;  // windows that can tell
  std::vector<std::string> log;
  std::vector<std::string> opened_by_gate;  // labels a gated open adds to `windows`

  std::vector<std::string> all_tab_labels() override { return tabs; }
  std::optional<std::string> tab_url(const std::string& tab) override {
    // A tab that is not listed has no address, which is how a step can tell that it does not
    // exist.
    if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) return std::nullopt;
    return "https://" + tab + ".test/";
  }
  std::string tab_info_json(const std::string& tab) override { return json{{"id", tab}}.dump(); }
  void open_internal_link(const std::string& link) override { note("link " + link); }
  void set_default_shields(const std::string& level) override { note("shields " + level); }
  std::optional<std::string> open_test_tab(const std::string& url, bool is_private) override {
    note("test_tab " + url + (is_private ? " private" : ""));
    // The label is fixed and is not added to `tabs`, so a later question about it finds no such
    // tab.
    return "btab-9-1";
  }
  void request_open_url(const std::string& url) override { note("open_url " + url); }
  void close_tab_by_label(const std::string& tab) override { note("close_tab " + tab); }
  void close_tab_unless_last(const std::string& tab) override { note("close_unless_last " + tab); }
  void activate_tab_by_label(const std::string& tab) override { note("activate " + tab); }
  void browser_menu_command(const std::string& window, const std::string& id) override {
    note("menu " + window + " " + id);
  }
  std::string search_setting() override { return "quillmark"; }
  std::size_t history_count() override { return 7; }
  std::string downloads_list_json() override { return "[]"; }
  void share_cookie(const std::string& name, const std::string& value, int days) override {
    note("cookie " + name + "=" + value + " " + std::to_string(days));
  }
  bool eval_in(const std::string& view, const std::string& script) override {
    // Long scripts are cut to 100 characters to keep the log readable. Expectations on them must
    // be cut the same way, as the probe check at the end does.
    note("eval " + view + " " + script.substr(0, 100));
    return true;
  }
  std::vector<std::string> browser_window_labels() override {
    std::vector<std::string> out;
    for (const auto& w : windows) {
      if (w.rfind("browser-", 0) == 0) out.push_back(w);
    }
    return out;
  }
  std::vector<std::string> open_window_labels() override { return windows; }
  bool has_window(const std::string& label) override {
    return std::find(windows.begin(), windows.end(), label) != windows.end();
  }
  std::optional<bool> window_focused(const std::string& label) override {
    const auto it = focused.find(label);
    if (it == focused.end()) return std::nullopt;
    return it->second;
  }
  void show_window(const std::string& label) override { note("show " + label); }
  void minimise_window(const std::string& label) override { note("minimise " + label); }
  void close_window(const std::string& label) override { note("close_window " + label); }
  std::string window_list_json() override { return "[]"; }
  void refresh_window_list() override { note("refresh"); }
  void show_browser_gated() override { note("show_browser"); }
  void open_browser_window_gated(const std::optional<std::string>& url, bool is_private) override {
    note("open_window " + url.value_or("-") + (is_private ? " private" : ""));
    // The new windows appear during the call, so a step can find them by comparing the labels
    // before and after.
    windows.insert(windows.end(), opened_by_gate.begin(), opened_by_gate.end());
  }
  void open_local_file_gated(const std::vector<std::string>& paths) override {
    note("open_doc " + paths.at(0));
  }
  void open_file_target(const std::string& path) override { note("open_file " + path); }
  void probe_asked(const std::string& tab) override { note("probe_asked " + tab); }

 private:
  void note(std::string s) { log.push_back(std::move(s)); }
};

const SoakHosts kHosts{"https://svc.test", false};

// The answer is JSON text, so a string comes back with its quotes and a missing value as the word
// null.
std::string step(FakeBrowser& b, Step s, const json& args = json::object()) {
  return run_selftest_step(b, kHosts, s, args.dump());
}

// The number is read from what follows the dash, or from the whole label if it has none. A leading
// plus is accepted, but letters, a lone plus or a value too large for 64 bits give 0 instead of a
// partial number.
TEST(SelftestSteps, TrailingNumberReadsOnlyAWholeNumber) {
  const std::vector<std::pair<const char*, std::uint64_t>> rows = {
      {"btab-1-2", 2}, {"btab-2-10", 10}, {"x-+7", 7},
      {"x-", 0},       {"x-a1", 0},       {"5", 5},
      {"x-1a", 0},     {"x-+", 0},        {"x-99999999999999999999", 0}};
  for (const auto& [label, n] : rows) EXPECT_EQ(trailing_number(label), n) << label;
}

// The link is opened first, and then the tab with the highest trailing number is answered,
// whatever window it is in.
TEST(SelftestSteps, OpenPageAnswersTheNewestTabByNumber) {
  FakeBrowser b;
  // With no tabs there is nothing to answer, though the link was still opened.
  EXPECT_EQ(step(b, Step::open_page, {{"link", "quillmk://history"}}), "null");
  EXPECT_EQ(b.log, (std::vector<std::string>{"link quillmk://history"}));
  b.tabs = {"btab-2-10", "btab-1-2"};
  // Compared as numbers 10 beats 2; compared as text "2" would win.
  EXPECT_EQ(step(b, Step::open_page, {{"link", "quillmk://history"}}), "\"btab-2-10\"");
  b.tabs = {"btab-2-10", "btab-1-10"};
  // Both labels end in 10, and the later one in the list is taken.
  EXPECT_EQ(step(b, Step::open_page, {{"link", "quillmk://history"}}), "\"btab-1-10\"");
}

TEST(SelftestSteps, CloseTestTakesItsTabByWay) {
  FakeBrowser one;
  one.tabs = {"btab-1-1"};
  // A lone tab is not closed. The step asks for a page on the service host instead and answers
  // "null", so the caller has no tab to wait for.
  EXPECT_EQ(step(one, Step::close_tab, {{"way", "x"}, {"pick", 3}}), "null");
  EXPECT_EQ(one.log, (std::vector<std::string>{"open_url https://svc.test/support"}));

  FakeBrowser b;
  b.tabs = {"btab-1-1", "btab-1-2", "btab-2-3"};
  b.windows = {"main", "browser-1", "browser-2"};
  // A pick beyond the list wraps round: 4 over three tabs gives index 1, which is btab-1-2. Its
  // window number 1 leads to the view bchrome-1, where the script does the closing.
  EXPECT_EQ(step(b, Step::close_tab, {{"way", "middle"}, {"pick", 4}}), "\"btab-1-2\"");
  EXPECT_EQ(b.log.at(0),
            R"(eval bchrome-1 window.__qmTestClose&&window.__qmTestClose("btab-1-2","middle"))");

  b.log.clear();
  // No window can tell whether it has focus, so the step does nothing and answers "null". The log
  // was cleared so that it can be checked as empty.
  EXPECT_EQ(step(b, Step::close_tab, {{"way", "cmd_w"}, {"pick", 0}}), "null");
  EXPECT_TRUE(b.log.empty());
  b.focused = {{"browser-1", false}, {"browser-2", true}};
  EXPECT_EQ(step(b, Step::close_tab, {{"way", "cmd_w"}, {"pick", 5}}), "\"btab-2-3\"");
  // The order matters: the menu command names a window and no tab, so the tab has to be shown and
  // active before it is sent.
  EXPECT_EQ(b.log, (std::vector<std::string>{"show browser-2", "activate btab-2-3",
                                             "menu browser-2 br:close_tab"}));
}

TEST(SelftestSteps, SoakActionsKeepTheirLimits) {
  // The numbers say how many browser windows, document windows and tabs exist before the action.
  // "main" and "quick" are present in each row as well.
  struct Row {
    const char* action;
    int browsers, others_docs, tabs;
    std::vector<std::string> expected;
  };
  // Rows come in pairs on both sides of a limit: a fifth browser window may open but not a sixth,
  // a thirtieth tab but not another, a third document but not a fourth. An empty list means the
  // action was skipped.
  const std::vector<Row> rows = {
      {"open_window", 5, 0, 1, {}},
      {"open_window", 4, 0, 1, {"open_window https://u.test/"}},
      {"open_private", 4, 0, 1, {"open_window - private"}},
      {"new_tab", 1, 0, 30, {}},
      {"new_tab", 1, 0, 29, {"open_url https://u.test/"}},
      {"new_tab", 0, 0, 0, {}},
      {"close_tab", 1, 0, 3, {"close_tab btab-1-1"}},
      {"open_doc", 1, 3, 1, {}},
      {"open_doc", 1, 2, 1, {"open_doc /d.odt"}},
      {"open_file", 0, 0, 0, {"open_file /f.txt"}},
      {"show_browser", 0, 0, 0, {"show_browser"}},
      {"dock_refresh",
       0,
       0,
       0,
       {"refresh",
        "eval main window.__QUILLMARK_WINDOWS__&&window.__QUILLMARK_WINDOWS__.toggle()"}},
      {"close_window", 0, 0, 0, {}},
  };
  for (const auto& row : rows) {
    FakeBrowser b;
    b.windows = {"main", "quick"};
    for (int i = 0; i < row.browsers; ++i) b.windows.push_back("browser-" + std::to_string(i + 1));
    for (int i = 0; i < row.others_docs; ++i) b.windows.push_back("doc-" + std::to_string(i + 1));
    for (int i = 0; i < row.tabs; ++i) b.tabs.push_back("btab-1-" + std::to_string(i + 1));
    // All rows get the same arguments and an action uses the ones it needs. Pick 3 over three tabs
    // wraps to the first, btab-1-1.
    step(b, Step::soak_action,
         {{"action", row.action},
          {"pick", 3},
          {"url", "https://u.test/"},
          {"doc", "/d.odt"},
          {"file", "/f.txt"}});
    EXPECT_EQ(b.log, row.expected) << row.action << " " << row.browsers << "/" << row.tabs;
  }

  // Only windows other than "main" and "quick" are closed, minimised or brought back.
  for (std::uint64_t pick = 0; pick < 4; ++pick) {
    FakeBrowser b;
    b.windows = {"main", "doc-1", "quick"};
    step(b, Step::soak_action, {{"action", "close_window"}, {"pick", pick}, {"url", ""}});
    EXPECT_EQ(b.log, (std::vector<std::string>{"close_window doc-1"}));
  }
}

// browser-1 was there before the step and must be left alone. Just browser-2, which appeared
// during the open, is minimised.
TEST(SelftestSteps, ExtraWindowMinimisesOnlyWhatItOpened) {
  FakeBrowser b;
  b.windows = {"main", "browser-1"};
  b.opened_by_gate = {"browser-2"};
  step(b, Step::extra_window, {{"private", true}, {"minimize", true}});
  EXPECT_EQ(b.log, (std::vector<std::string>{"open_window - private", "minimise browser-2"}));
}

TEST(SelftestSteps, AnswersOfTheSmallSteps) {
  FakeBrowser b;
  b.tabs = {"btab-1-1"};
  EXPECT_EQ(step(b, Step::route_input, {{"input", "javascript:alert(1)"}}), "\"blocked\"");
  // The address comes back normalised, with a lower-case host and a closing slash. The word before
  // it tells what would be done with the input.
  EXPECT_EQ(step(b, Step::route_input, {{"input", "https://A.test"}}), "\"go https://a.test/\"");
  EXPECT_EQ(step(b, Step::route_input, {{"input", "mailto:a@b.test"}}),
            "\"ask-os mailto:a@b.test\"");
  EXPECT_EQ(step(b, Step::tab_list), R"([{"tab":"btab-1-1","url":"https://btab-1-1.test/"}])");
  // The answer tells whether the tab is gone, not whether it was found: "false" for a tab still
  // open, "true" for an unknown one.
  EXPECT_EQ(step(b, Step::find_tab, {{"tab", "btab-1-1"}}), "false");
  EXPECT_EQ(step(b, Step::find_tab, {{"tab", "btab-1-9"}}), "true");
  EXPECT_EQ(step(b, Step::tab_url, {{"tab", "btab-1-9"}}), "null");
  EXPECT_EQ(step(b, Step::history_count), "7");
  EXPECT_EQ(step(b, Step::open_case_tab, {{"shields", "off"}, {"url", "u"}, {"private", true}}),
            "\"btab-9-1\"");
  EXPECT_EQ(step(b, Step::share_cookie), "null");
  EXPECT_EQ(step(b, Step::winlist_toggle), "null");
  EXPECT_EQ(step(b, Step::probe, {{"tab", "btab-1-1"}}), "null");
  // The shields level is set before the tab opens, since open_test_tab takes none itself, and the
  // probe is announced before its script runs. winlist_toggle leaves no entry here, where the
  // browser has no windows.
  EXPECT_EQ(b.log, (std::vector<std::string>{"shields off", "test_tab u private",
                                             "cookie qm_selftest=shared 1", "probe_asked btab-1-1",
                                             "eval btab-1-1 " + probe_script().substr(0, 100)}));
}

}  // namespace
}  // namespace qm::browser::selftest
