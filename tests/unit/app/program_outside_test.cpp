// What the browser reaches outside it as the program builds it, with the shell's actions: other
// apps' links asked about on the message dialog, local files in their tabs, the default browser
// and the documents' openers.
#include "browser/program_outside.h"
#include "browser/opening/doc_source_tabs.h"

#include <gtest/gtest.h>

#include "../browser/browser_fixture.h"
#include "app/shell_browser_actions.h"
#include "browser/commands/ui_chrome_host.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/model/browser.h"
#include "browser/opening/browser_windows.h"
#include "browser/state/browser_state.h"
#include "browser/tabs/tabs.h"
#include "config/app_context.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "util/worker_pool.h"

namespace qm::app {
namespace {

// The gate's placeholder, which runs the browser's halves at once, noting the documents' files.
struct RecordingGate final : offline::PlaceholderOfflineRuntime {
  void open_local_file_gated(core::App&, const std::vector<std::string>& paths) override {
    for (const std::string& p : paths) documents.push_back("office " + p);
  }
  std::vector<std::string> documents;
};

struct RecordingDocs final : docs::PlaceholderDocsRuntime {
  explicit RecordingDocs(std::vector<std::string>& log) : log(log) {}
  void open_file_from_browser(core::App&, const std::string& path) override {
    log.push_back("pdf " + path);
  }
  std::vector<std::string>& log;
};

class BrowserLinksWiring : public ::testing::Test {
 protected:
  BrowserLinksWiring() { gate.set_browser_actions(&runtime); }
  std::vector<std::string> opened() { return f.opener.urls(); }
  browser::Browser& browser() { return runtime.ui().browser; }

  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  shell::Shared shared;
  services::Notices notices;
  shell::ShellApp app{{f.platform, context, util::WorkerPool::global()}, shared, notices};
  browser::testing::BrowserFixture files;
  browser::BrowserStateHolder state{files.env()};
  RecordingGate gate;
  browser::NoBrowserOutside ui_outside;
  browser::NoTabEvents tab_events;
  browser::NoMenuBars menus;
  browser::DesktopBrowserRuntime runtime{app, state, gate, ui_outside, tab_events, menus};
  RecordingDocs docs{gate.documents};
  ShellBrowserActions shell_actions{app};
  shields::UnavailableShieldsService shields;
  browser::ProgramOutside links{app, gate, runtime, docs, shell_actions, shields};
  // A local file reaches its tab through the chrome host.
  browser::UiChromeHost host{[this]() -> browser::BrowserUi& { return runtime.ui(); }};
};

TEST_F(BrowserLinksWiring, OtherAppsLinksAreAskedAboutAndOnlyOpenGoesOut) {
  const std::string long_mail = "mailto:" + std::string(293, 'm');  // 300 characters
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::size_t> answer;  // 0 "Open", 1 "Cancel", none: closed
    std::vector<std::string> opened;
    bool said_no_app = false;
    std::optional<std::string> opener_fails = std::nullopt;
  };
  const Case cases[] = {
      {"open", "mailto:a@b.test", 0, {"mailto:a@b.test"}},
      {"the whole long link goes out", long_mail, 0, {long_mail}},
      {"cancel", "tel:+123", 1, {}},
      {"closed", "mailto:a@b.test", std::nullopt, {}},
      {"a meeting app's scheme never reaches the system, and no app is said to open it",
       "zoommtg://zoom.test/join",
       0,
       {},
       true},
      {"the system has no app for it", "tel:+123", 0, {"tel:+123"}, true, "no handler"},
  };
  // The question and its notice belong to the window that asked: the focused one.
  platform::Window* asking = f.window_side.windows.create_window({.label = "main"});
  ASSERT_NE(asking, nullptr);
  asking->focus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.opener.requests.clear();
    f.opener.fail_with = c.opener_fails;
    f.dialogs.message_requests.clear();
    links.ask_open_external(*util::Url::parse(c.url));
    ASSERT_EQ(f.dialogs.message_answers.waiting(), 1u);
    const platform::MessageRequest& asked = f.dialogs.message_requests.back();
    EXPECT_EQ(asked.title, "Open in another app");
    EXPECT_EQ(asked.text, "Open this link in another app?\n\n" + c.url.substr(0, 200));
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Open", "Cancel"}));
    EXPECT_EQ(asked.parent_label, "main");
    EXPECT_TRUE(opened().empty()) << "the question comes first";
    f.dialogs.message_answers.answer(c.answer);
    f.window_side.loop.run_pending();
    EXPECT_EQ(opened(), c.opened);
    ASSERT_EQ(f.dialogs.message_requests.size(), c.said_no_app ? 2u : 1u);
    if (c.said_no_app) {
      EXPECT_EQ(f.dialogs.message_requests[1].text,
                "No app on this computer can open this link.\n\n" + c.url);
      EXPECT_EQ(f.dialogs.message_requests[1].parent_label, "main");
      f.dialogs.message_answers.answer(std::nullopt);
    }
  }
  f.opener.fail_with = std::nullopt;
  // Two questions at once are answered each on its own.
  f.opener.requests.clear();
  links.ask_open_external(*util::Url::parse("mailto:first@b.test"));
  links.ask_open_external(*util::Url::parse("mailto:second@b.test"));
  f.dialogs.message_answers.answer(std::size_t{1});
  f.dialogs.message_answers.answer(std::size_t{0});
  EXPECT_EQ(opened(), std::vector<std::string>{"mailto:second@b.test"});
}

TEST_F(BrowserLinksWiring, FilesShowInTabsAndDocumentsGoToTheirOpeners) {
  // No source tab: through the gate, into a window made for it.
  host.open_file_target("/tmp/notes.txt", std::nullopt);
  const std::vector<std::string> tabs = browser::all_tab_labels(browser());
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(browser::tab_url(browser(), tabs[0]), "file:///tmp/notes.txt");
  // From a tab: that tab.
  host.open_file_target("/tmp/other.txt", tabs[0]);
  EXPECT_EQ(f.window_side.windows.fake_view(tabs[0])->url(), "file:///tmp/other.txt");
  EXPECT_EQ(browser().local_file_tabs.copy().at(tabs[0]), "/tmp/other.txt");
  // An office file from a file tab goes to the documents; its tab waits for their answer and
  // closes, with its window, once a document window shows the file.
  host.open_file_target("/tmp/r.DOCX", tabs[0]);
  links.open_file_from_browser("/tmp/a.pdf");
  EXPECT_EQ(gate.documents, (std::vector<std::string>{"office /tmp/r.DOCX", "pdf /tmp/a.pdf"}));
  EXPECT_EQ(browser::all_tab_labels(browser()), tabs);
  browser::DocSourceTabs source_tabs([this]() -> browser::BrowserUi& { return runtime.ui(); });
  source_tabs.local_file_settled_main("/tmp/r.DOCX", true);
  EXPECT_TRUE(browser::all_tab_labels(browser()).empty());

  links.open_in_default_browser("https://video.test/watch");
  EXPECT_EQ(opened(), std::vector<std::string>{"https://video.test/watch"});
}

}  // namespace
}  // namespace qm::app
