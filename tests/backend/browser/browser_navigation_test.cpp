// The tab navigation policy on a real tab view: frames never move the tab, count or open
// anything, whatever their address; script navigations of the top document are rewritten but
// never counted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "browser/model/browser.h"
#include "browser/navigation/other_apps.h"
#include "browser/navigation/tab_navigation.h"
#include "browser/record_env.h"
#include "browser_test_support.h"
#include "platform/gtk/dialogs/dialogs.h"
#include "platform/gtk/windows/window.h"
#include "support/fake_shields.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

constexpr char kTab[] = "btab-1-2";

class GtkBrowserNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QM_STANDIN_DIR
    GTEST_SKIP() << "the test pages need the stand-in authority, which release builds never trust";
#else
    ASSERT_TRUE(platform().web.trust_authority(std::string(QM_STANDIN_DIR) + "/ca.pem"));
#endif
    dir = std::filesystem::path(temp_dir()) / "nav-browser";
    browser::BrowserEnv env = browser::record_env(record_host, dir, "");
    state = std::make_unique<browser::Browser>(env);
    browser::BrowserWindow w;
    w.n = 1;
    w.tabs.push_back({.id = kTab, .url = "about:blank"});
    (*state->windows.lock())["browser-1"] = w;

    win = platform().windows.create_window({.label = "browser-1", .size = {700, 500}});
    ASSERT_NE(win, nullptr);
    view = win->add_web_view({.label = kTab, .data = DataStore::ephemeral});
    ASSERT_NE(view, nullptr);
    browser::NavigationActions actions;
    // As on a busy machine, the replacement load starts a while after it was asked for.
    actions.navigate_view = [this](const std::string&, const std::string& url) {
      navigated.push_back(url);
      platform().loop.add_timer(500, false, [this, url] {
        view->stop();
        view->navigate(url);
      });
    };
    actions.stop_view = [this](const std::string&) {
      platform().loop.post([this] { view->stop(); });
    };
    actions.open_url_external = [this](const util::Url& u) { opened.push_back(u.href()); };
    actions.open_file_target = [this](const std::string& p, const std::string&) {
      opened.push_back(p);
    };
    browser::install_tab_navigation(*view, {*state, shields}, actions);
  }
  void TearDown() override {
    if (auto* w = platform().windows.window("browser-1")) w->destroy();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  bool sites_written() const {
    return std::filesystem::exists(dir / "sites.json");
  }

  std::filesystem::path dir;
  browser::NoRecordHost record_host;
  std::unique_ptr<browser::Browser> state;
  qm::testing::FakeShields shields;
  platform::Window* win = nullptr;
  platform::WebView* view = nullptr;
  std::vector<std::string> navigated, opened;
  std::string plain_frame;  // set before the page that holds it is served
};

TEST_F(GtkBrowserNavigation, FramesLeaveTheTabWhereItIsAndOpenNothing) {
  // Plain http throughout (an https page may not hold http frames): the top page's site keeps
  // http, the frame's site "localhost" would be upgraded if its navigation counted as the top's.
  TestHttpServer server([&](const TestRequest& r) {
    if (r.path() != "/top.html") return html_page("<p>inner</p>");
    return html_page(
        "<p>top</p>"
        "<iframe src=\"/inner.html?utm_source=x&id=1\"></iframe>"
        "<iframe src=\"" +
        plain_frame +
        "\"></iframe>"
        "<iframe src=\"mailto:someone@example.test\"></iframe>"
        "<iframe src=\"file:///etc/hostname\"></iframe>"
        "<iframe src=\"qmapp://localhost/browser/settings.html\"></iframe>");
  });
  plain_frame = "http://localhost:" + std::to_string(server.port()) + "/plain.html";
  (*state->sites.lock())["127.0.0.1"].http_ok = true;
  const std::string top = server.url("/top.html");
  ASSERT_TRUE(load(*view, top));
  ASSERT_TRUE(run_until([&] { return !server.requests("/inner.html").empty(); }));
  ASSERT_TRUE(run_until([&] { return !server.requests("/plain.html").empty(); }));
  // The frames were all asked for before the top page finished; a while after a round trip
  // through it for what their refusals might still set off.
  ASSERT_TRUE(round_trip(*view));
  pump(1500ms);
  EXPECT_EQ(view->url(), top);
  // The frames kept their tracking parameter and their plain http address.
  EXPECT_EQ(server.requests("/inner.html").at(0).target, "/inner.html?utm_source=x&id=1");
  EXPECT_EQ(server.requests("/plain.html").at(0).header("host"),
            "localhost:" + std::to_string(server.port()));
  EXPECT_TRUE(navigated.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(sites_written());
  // Only the browser's own load of the top page counted towards the repeat rule.
  const auto attempts = state->windows.lock()->at("browser-1").tabs[0].upgrade_attempts;
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].host, "127.0.0.1");
}

TEST_F(GtkBrowserNavigation, ScriptNavigationsToHttpAreUpgradedButNeverMarkTheSite) {
  TestHttpServer server(
      [](const TestRequest& r) {
        return html_page(r.path() == "/up" ? "<p>upgraded</p>" : "<p>start</p>");
      },
      true);
  // The https form of the plain address is this TLS server: the upgrade lands there.
  const std::string plain = "http://localhost:" + std::to_string(server.port()) + "/up";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(load(*view, server.url("/start", "localhost")));
    ASSERT_TRUE(eval_json(*view, "(location.href = '" + plain + "', 1)"));
    ASSERT_TRUE(run_until([&] { return view->url() == server.url("/up", "localhost"); }));
  }
  EXPECT_EQ(navigated.size(), 3u) << ::testing::PrintToString(navigated);
  EXPECT_FALSE(state->sites.copy()["localhost"].http_ok);
  EXPECT_FALSE(sites_written());
  EXPECT_TRUE(opened.empty());
}

TEST_F(GtkBrowserNavigation, AnInternalPageIsRefusedToAPageOfTheTab) {
  TestHttpServer server([](const TestRequest&) { return html_page("<p>page</p>"); }, true);
  const std::string page = server.url("/page", "localhost");
  ASSERT_TRUE(load(*view, page));
  ASSERT_EQ(wait_for_json(*view, "document.body.textContent", "\"page\""), "\"page\"");
  ASSERT_TRUE(eval_json(*view, "(location.href = 'qmapp://localhost/browser/settings.html', 1)"));
  // The page's scheduled load has been asked for and refused; a while for a late one.
  ASSERT_TRUE(round_trip(*view));
  pump(1500ms);
  EXPECT_EQ(view->url(), page);
  EXPECT_EQ(eval_json(*view, "document.body.textContent"), "\"page\"");
}

// The question before a link goes to another app, on the desktop's own message dialog.
TEST_F(GtkBrowserNavigation, AnotherAppsLinkIsAskedAboutFirst) {
  const std::string link = "mailto:" + std::string(280, 'm') + "@example.test";  // 300 characters
  // The windows the program's dialogs find, as its facilities look them up.
  GtkDialogs dialogs(platform().loop, [](const std::string& label) -> GtkWindow* {
    Window* w = platform().windows.gtk_window(label);
    return w ? GTK_WINDOW(w->widget()) : nullptr;
  });
  win->set_title("The asking window");
  browser::ask_open_external(
      dialogs, *util::Url::parse(link),
      [this](const util::Url& u) {
        opened.push_back(u.href());
        return util::Status();
      },
      "browser-1");
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(run_until([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        dialog = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    return dialog != nullptr;
  }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Open in another app");
  // The asking window's dialog, modal over it.
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  ASSERT_NE(parent, nullptr);
  EXPECT_STREQ(gtk_window_get_title(parent), "The asking window");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_EQ(std::string(text ? text : ""),
            "Open this link in another app?\n\n" + link.substr(0, 200));
  g_free(text);
  EXPECT_TRUE(painted(dialog));
  EXPECT_FALSE(screenshot("ask-open-external").empty());
  // The unbroken link wraps: the dialog and both buttons stay on the screen.
  GtkAllocation box;
  gtk_widget_get_allocation(dialog, &box);
  GdkRectangle screen;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  EXPECT_LT(box.width, screen.width);
  EXPECT_TRUE(opened.empty());
  gtk_dialog_response(GTK_DIALOG(dialog), 0);  // "Open"
  ASSERT_TRUE(run_until([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<std::string>{link});
}

}  // namespace
}  // namespace qm::platform::gtk::testing
