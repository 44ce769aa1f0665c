/*
 * Runs the selftest steps against a fake platform and checks the effects they leave behind in
 * cookie jars, native windows, tabs and recorded calls. Most tests send a step with JSON arguments
 * through the dispatcher and compare the JSON text that comes back; the window test also calls the
 * browser adapter directly. State that outlives a step sits in the fixture, since an adapter is
 * made anew for each dispatched step. Requests meant for the shell, the menu or the file opener
 * end in a recorder, so a test can see that they were made without their being carried out.
 */
#include "browser/selftest/ui_selftest_browser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser/api/browser_runtime.h"
#include "browser/model/browser.h"
#include "browser/opening/browser_windows.h"
#include "browser/selftest/selftest_step_main.h"
#include "browser/tabs/tabs.h"
#include "browser_ui_fixture.h"

namespace qm::browser::selftest {
namespace {

using nlohmann::json;

// The steps on the browser's windows and tabs of the fake platform, with the shell's side
// recorded.
class UiSelftest : public testing::BrowserUiTest {
 protected:
  // The label names both the window and its web view. With an empty url the window gets no view,
  // which is enough for steps that only touch the native window; running a script needs a url
  // here. Returns null if the window could not be created.
  platform::Window* plain_window(const std::string& label, const std::string& url = "") {
    platform::Window* w = f.window_side.windows.create_window({.label = label});
    if (w && !url.empty()) w->add_web_view({.label = label, .url = url});
    return w;
  }
  // Goes through the same JSON text in and out as a real caller of the dispatcher. The adapter is
  // local to the call, so two steps in a row share only ui, runtime, links and hosts.
  std::string step(Step s, const json& args = json::object()) {
    UiSelftestBrowser b(ui, runtime, links);
    return run_selftest_step(b, hosts, s, args.dump());
  }

  PlaceholderBrowserRuntime runtime;
  // Keeps what the steps ask of the shell, the menu and the file opener.
  struct RecordingLinks final : SelftestLinks {
    // A fixed answer, so the window_list step can be checked for passing the text on unchanged,
    // whatever windows are open in the test.
    std::string window_list_json() override { return R"({"count":0,"windows":[]})"; }
    void refresh_window_list() override { ++refreshes; }
    void menu_command(const std::string& id) override { menu_ids.push_back(id); }
    void open_file_target(const std::string& path) override { opened_files.push_back(path); }
    int refreshes = 0;
    std::vector<std::string> menu_ids;
    std::vector<std::string> opened_files;
  } links;
  SoakHosts hosts{.service_origin = "https://svc.test"};
};

TEST_F(UiSelftest, TheSharedCookieGoesIntoTheMainViewForTheServiceDomain) {
  // Without the main view there is nowhere to set it, and the step still answers.
  EXPECT_EQ(step(Step::share_cookie), "null");
  plain_window("main", "https://svc.test/next/home");
  EXPECT_EQ(step(Step::share_cookie), "null");
  // The step answers "null" with or without a main view, so only the jar shows that the cookie was
  // set.
  const auto& jar = view("main")->cookie_jar();
  ASSERT_EQ(jar.size(), 1u);
  const platform::Cookie& c = jar.front();
  EXPECT_EQ(c.name, "qm_selftest");
  EXPECT_EQ(c.value, "shared");
  EXPECT_EQ(c.domain, "svc.test");
  EXPECT_EQ(c.path, "/");
  EXPECT_EQ(c.max_age, std::optional<std::int64_t>(24 * 60 * 60));
  EXPECT_TRUE(c.secure);
  EXPECT_FALSE(c.http_only);
  EXPECT_EQ(c.same_site, platform::Cookie::SameSite::lax);
}

TEST_F(UiSelftest, WindowStepsActOnTheNativeWindowsAndSkipMissingOnes) {
  plain_window("main", "https://svc.test/next/home");
  plain_window("doc-3");
  plain_window("quick");
  plain_window("doc-4");
  UiSelftestBrowser b(ui, runtime, links);
  EXPECT_EQ(b.open_window_labels(), (std::vector<std::string>{"main", "doc-3", "quick", "doc-4"}));

  b.minimise_window("doc-3");
  EXPECT_TRUE(native("doc-3")->is_minimized());
  b.show_window("doc-3");
  EXPECT_FALSE(native("doc-3")->is_minimized());
  EXPECT_TRUE(native("doc-3")->is_visible());
  // Showing a window also focuses it. The answer has three values: true or false for an open
  // window, and nullopt when no window has the label.
  EXPECT_EQ(b.window_focused("doc-3"), std::optional<bool>(true));
  EXPECT_EQ(b.window_focused("doc-4"), std::optional<bool>(false));
  EXPECT_EQ(b.window_focused("doc-9"), std::nullopt);

  b.close_window("doc-4");
  EXPECT_FALSE(b.has_window("doc-4"));
  EXPECT_TRUE(b.has_window("doc-3"));
  // doc-4 has just been closed and doc-9 never existed. Both must be passed over quietly, and
  // eval_in reports the missing target by returning false.
  for (const char* gone : {"doc-4", "doc-9"}) {
    b.minimise_window(gone);
    b.show_window(gone);
    b.close_window(gone);
    EXPECT_FALSE(b.eval_in(gone, "1"));
  }
  EXPECT_TRUE(b.eval_in("main", "window.x=1"));
  EXPECT_EQ(view("main")->evals.back(), "window.x=1");

  // The soak's closes and minimises leave "main" and "quick" alone, whatever the pick.
  for (int pick = 0; pick < 4; ++pick) {
    step(Step::soak_action, {{"action", "minimise"}, {"pick", pick}, {"url", "about:blank"}});
  }
  // show_window had restored doc-3 above, so its minimised state here can only come from the loop.
  // Three windows are left by then, and picks 0 to 3 also cover an index past their count.
  EXPECT_TRUE(native("doc-3")->is_minimized());
  EXPECT_FALSE(native("main")->is_minimized());
  EXPECT_FALSE(native("quick")->is_minimized());

  EXPECT_EQ(step(Step::window_list), R"({"count":0,"windows":[]})");
  step(Step::soak_action, {{"action", "dock_refresh"}, {"pick", 0}, {"url", "about:blank"}});
  EXPECT_EQ(links.refreshes, 1);
  // The same action also toggles the window list inside the main view. The script tests the global
  // first, so a page that has not defined it does nothing instead of throwing.
  EXPECT_EQ(view("main")->evals.back(),
            "window.__QUILLMARK_WINDOWS__&&window.__QUILLMARK_WINDOWS__.toggle()");
}

TEST_F(UiSelftest, TheDownloadsListHoldsEveryEntryWithItsSavedKeys) {
  EXPECT_EQ(step(Step::downloads), "[]");
  // The temporary returned by lock() ends with the statement, so nothing is still held when the
  // step reads the list.
  browser.downloads.lock()->push_back(
      {.id = "d2", .url = "https://a.test/b", .path = "/tmp/b", .name = "b", .state = "done"});
  browser.downloads.lock()->push_back({.id = "d1", .state = "progress", .is_private = true});
  const json list = json::parse(step(Step::downloads));
  ASSERT_EQ(list.size(), 2u);
  // d2 was added first and comes first: the list keeps insertion order and is not sorted by id.
  EXPECT_EQ(list[0]["id"], "d2");
  EXPECT_EQ(list[1]["id"], "d1");  // private entries too: the list, not the file
  for (const json& entry : list) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : entry.items()) keys.push_back(k);
    // nlohmann::json keeps object keys sorted, hence the alphabetical order. The second entry was
    // given only an id, a state and the private flag, yet it shows the same eight keys, and the
    // flag is not among them.
    EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "id", "name", "path", "started", "state",
                                              "total", "url"}));
  }
}

TEST_F(UiSelftest, CaseTabsOpenWithTheirShieldsAndReportTheirState) {
  // The window brings a first tab of its own, so the case tab opened next is at index 1 of the tab
  // list.
  ASSERT_TRUE(create_browser_window(ui, false, std::string("https://a.test/")));
  const json tab = json::parse(
      step(Step::open_case_tab,
           {{"shields", "aggressive"}, {"url", "https://b.test/"}, {"private", false}}));
  ASSERT_TRUE(tab.is_string());
  EXPECT_EQ(browser.settings.lock()->shields, "aggressive");
  const json info = json::parse(step(Step::tab_info, {{"tab", tab}}));
  EXPECT_EQ(info["url"], "https://b.test/");
  EXPECT_EQ(info["private"], false);
  EXPECT_EQ(step(Step::tab_info, {{"tab", "btab-9-9"}}), "null");

  const json list = json::parse(step(Step::tab_list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], (json{{"tab", tab}, {"url", "https://b.test/"}}));

  // The case tab closes while its window has another; the last one stays.
  step(Step::close_case_tab, {{"tab", tab}});
  EXPECT_EQ(step(Step::find_tab, {{"tab", tab}}), "true");
  const std::string last = list[0]["tab"];
  step(Step::close_case_tab, {{"tab", last}});
  EXPECT_EQ(step(Step::find_tab, {{"tab", last}}), "false");
}

TEST_F(UiSelftest, TheCloseShortcutGoesToTheMenuOnTheFocusedWindow) {
  const auto window = create_browser_window(ui, false, std::string("https://a.test/"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(create_tab(ui, *window, std::string("https://b.test/"), true));
  // Minimised beforehand, so that the step has to bring the window back before it sends the
  // shortcut.
  native(*window)->minimize();
  const auto shown = tabs(*window);
  const json acted = json::parse(step(Step::close_tab, {{"way", "cmd_w"}, {"pick", 0}}));
  EXPECT_EQ(acted, shown[0]);
  EXPECT_FALSE(native(*window)->is_minimized());
  // The picked tab, index 0, is made active before the menu command goes out. It is still there to
  // check because the recorder only notes "br:close_tab" and closes nothing.
  EXPECT_EQ(active(*window), shown[0]);
  EXPECT_EQ(links.menu_ids, (std::vector<std::string>{"br:close_tab"}));

  // The space in the path must reach the file opener as it is, neither escaped nor split.
  step(Step::soak_action,
       {{"action", "open_file"}, {"pick", 0}, {"url", "about:blank"}, {"file", "/tmp/a b.pdf"}});
  EXPECT_EQ(links.opened_files, (std::vector<std::string>{"/tmp/a b.pdf"}));
}

}  // namespace
}  // namespace qm::browser::selftest
