/*
 * Calls the bodies of the shell's page commands and its tray and menu actions directly, then reads
 * the effects off the fakes: scripts run in a view, notices, clipboard, badge counts, prints and
 * window state. Much of the work is posted, so a test checks the answer first and runs the loop
 * before it looks for the effect. Documents and browser are replaced by recorders. Badge counts
 * and the open number request live in the shared state and carry over from one step to the next.
 * Pure rules, such as the badge image and the print path, are tested without the fixture.
 */
#include <gtest/gtest.h>

#include "browser/api/browser_hand_over.h"
#include "docs/api/document_hand_over.h"
#include "main_destination.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/tray/badge.h"
#include "shell/tray/zorv_number.h"
#include "shell/windows/printing.h"
#include "shell_fixture.h"

namespace qm::shell {
namespace {

using platform::fake::FakeNotice;

// Stands in for the documents side. An open is kept as one "kind|id|name" string, so a single
// comparison covers all three, and a print request is answered with a body that contains the path,
// which shows that both path and response pass through unchanged.
struct RecordingDocuments : docs::DocumentHandOver {
  std::vector<std::string> opened;
  std::vector<std::string> print_paths;
  void open_document_main(const std::string& kind, const std::string& id,
                          const std::string& name) override {
    opened.push_back(kind + "|" + id + "|" + name);
  }
  platform::SchemeResponse serve_print_pdf(const std::string& path) override {
    print_paths.push_back(path);
    platform::SchemeResponse r;
    r.status = 200;
    r.content_type = "application/pdf";
    r.headers = {{"cache-control", "no-store"}};
    r.body = "%PDF-" + path;
    return r;
  }
};

// Keeps both arguments as optionals, so a test can tell a choice that was not given from false,
// and a dropped url from an empty one.
struct RecordingBrowser : browser::BrowserHandOver {
  std::vector<std::pair<std::optional<bool>, std::optional<std::string>>> opened;
  void open_browser_main(std::optional<bool> private_window,
                         const std::optional<std::string>& url) override {
    opened.emplace_back(private_window, url);
  }
};

class ShellCommandBodies : public testing::ShellFixture {
 protected:
  // The body runs after the member initialisers, so the nullptr below does not overwrite the
  // window made here. Each test of this fixture therefore starts with a main window on a service
  // page.
  ShellCommandBodies() { main = make_window("main", testing::service_url()); }

  // Runs the loop first because notices reach the desktop from there; at least one must have been
  // shown.
  FakeNotice last_notice() {
    loop().run_pending();
    return f.notifications.notices().back();
  }

  // The recorders are declared before the commands, which get their addresses, so they are built
  // earlier and destroyed later.
  RecordingDocuments documents;
  RecordingBrowser browser;
  AppShellCommands commands{app, HandOvers{&documents, &browser}};
  platform::fake::Window* main = nullptr;
};

TEST_F(ShellCommandBodies, NotifyNative) {
  // A notice is refused only if title and body are both blank, and blank includes no-break, em and
  // ideographic spaces. The tag picks the route for the click: "mail" gives /next/mail,
  // "chat:room1" gives /next/chat/room1, and an unknown tag or none gives null.
  struct Case {
    std::string title, body;
    std::optional<std::string> tag;
    core::Answer answer;
    std::string fallback;  // what the click hands the page
  } cases[] = {
      {"   ", "", std::nullopt, core::Answer::error("empty"), ""},
      {"\u00a0\u2003\t", "\u3000\n", "mail", core::Answer::error("empty"), ""},
      {"", "a", std::nullopt, core::Answer::null(), "null"},
      {"New mail", "", "mail", core::Answer::null(), "\"/next/mail\""},
      {"Chat", "hi", "chat:room1", core::Answer::null(), "\"/next/chat/room1\""},
      {"Other", "x", "weather", core::Answer::null(), "null"},
  };
  // Lies above 2147483647, so an id that went through a signed 32-bit integer would come back
  // changed.
  std::uint32_t id = 4000000000u;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.body);
    const std::size_t before = f.notifications.notices().size();
    EXPECT_EQ(commands.notify_native(caller("main"), ++id, c.title, c.body, c.tag), c.answer);
    loop().run_pending();
    if (!c.answer.ok) {
      // The loop has already run, so an equal count means that the refused call posted nothing
      // either.
      EXPECT_EQ(f.notifications.notices().size(), before);
      continue;
    }
    const FakeNotice n = f.notifications.notices().back();
    EXPECT_EQ(n.title, c.title);
    EXPECT_TRUE(n.clickable);
    // Drops earlier scripts, so the list compared below holds just what this click ran.
    view("main")->evals.clear();
    f.notifications.click(n.id);
    loop().run_pending();
    // The page's own id comes back unchanged.
    EXPECT_EQ(view("main")->evals,
              std::vector<std::string>{"window.__QUILLMARK_NOTIFY__&&window.__QUILLMARK_NOTIFY__."
                                       "clicked(" +
                                       std::to_string(id) + "," + c.fallback + ");"});
  }
}

TEST_F(ShellCommandBodies, BadgeCountsTooltipAndOverlay) {
  auto built = f.trays.create_tray({"main", "Quillmark", "Quillmark", "quillmark", {}, {}}, {});
  // The shared state owns the tray from here on; the test reads the tooltip through the pointer
  // the fake gives out.
  shared.tray = std::move(built.tray);
  auto* tray = f.trays.last();
  // The steps build on one another: chat and mail are the counts expected after the step, and the
  // source not named keeps its value. Each count is capped at 99999, so 250000 is stored as 99999.
  // An empty source goes through set_badge_count, which changes chat alone. Source names must
  // match exactly: "Chat" and "mails" are errors and leave counts and tooltip as they were.
  struct Step {
    std::string source;  // empty: set_badge_count
    std::uint32_t count;
    core::Answer answer;
    std::uint32_t chat, mail;
    std::string tooltip;
  } steps[] = {
      {"chat", 3, core::Answer::null(), 3, 0, "Quillmark - 3 chat unread"},
      {"Chat", 5, core::Answer::error("unknown source"), 3, 0, "Quillmark - 3 chat unread"},
      {"mails", 5, core::Answer::error("unknown source"), 3, 0, "Quillmark - 3 chat unread"},
      {"chat", 0, core::Answer::null(), 0, 0, "Quillmark"},
      {"mail", 12, core::Answer::null(), 0, 12, "Quillmark - 12 mail unread"},
      {"chat", 7, core::Answer::null(), 7, 12, "Quillmark - 7 chat, 12 mail unread"},
      {"", 250000, core::Answer::null(), 99999, 12, "Quillmark - 99999 chat, 12 mail unread"},
      {"mail", 250000, core::Answer::null(), 99999, 99999,
       "Quillmark - 99999 chat, 99999 mail unread"},
      {"", 0, core::Answer::null(), 0, 99999, "Quillmark - 99999 mail unread"},
      {"mail", 0, core::Answer::null(), 0, 0, "Quillmark"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.source + " " + std::to_string(s.count));
    const core::Answer a = s.source.empty()
                               ? commands.set_badge_count(caller("main"), s.count)
                               : commands.set_badge_part(caller("main"), s.source, s.count);
    EXPECT_EQ(a, s.answer);
    EXPECT_EQ(shared.badge_chat.load(), s.chat);
    EXPECT_EQ(shared.badge_mail.load(), s.mail);
    EXPECT_EQ(tray->tooltip(), s.tooltip);
    // The overlay depends on the sum, so it stays while one of the two counts is above zero and
    // goes when both are zero.
    EXPECT_EQ(main->icon_overlay.has_value(), s.chat + s.mail > 0);
    if (main->icon_overlay) {
      EXPECT_EQ(main->icon_overlay->rgba, badge_image().rgba);
    }
    // The launcher gets one number, the sum of the two capped counts, which reaches 199998 in the
    // step with 99999 each.
    if (s.answer.ok) {
      EXPECT_EQ(f.launcher_badge.counts.back(), s.chat + s.mail);
    }
  }
}

TEST_F(ShellCommandBodies, BadgeWithoutWindowOrTray) {
  // No tray was set up in this test either, so neither tooltip nor overlay has a place to go; the
  // launcher still gets its count.
  main->destroy();
  EXPECT_EQ(commands.set_badge_part(caller("main"), "chat", 1), core::Answer::null());
  EXPECT_EQ(f.launcher_badge.counts, std::vector<std::uint32_t>{1});
}

TEST(BadgeImage, RedDotOfRadiusSeven) {
  const platform::WindowIcon image = badge_image();
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 16);
  ASSERT_EQ(image.rgba.size(), 16u * 16 * 4);
  // The opaque span of each row, worked out by hand from (x-7.5)² + (y-7.5)² <= 49.
  const std::pair<int, int> spans[16] = {{-1, -1}, {5, 10}, {4, 11}, {3, 12}, {2, 13}, {1, 14},
                                         {1, 14},  {1, 14}, {1, 14}, {1, 14}, {1, 14}, {2, 13},
                                         {3, 12},  {4, 11}, {5, 10}, {-1, -1}};
  // Row 1 as an example: (1-7.5)² is 42.25, which leaves 6.75, so x may lie up to about 2.6 from
  // 7.5 and runs from 5 to 10. In rows 0 and 15 the square is 56.25, already over 49; their span
  // of -1 to -1 matches no x.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* p = &image.rgba[(y * 16 + x) * 4];
      // Transparent pixels carry the red too, so alpha alone tells the dot from its surroundings.
      EXPECT_EQ(p[0], 0xD9);
      EXPECT_EQ(p[1], 0x2D);
      EXPECT_EQ(p[2], 0x20);
      const bool inside = x >= spans[y].first && x <= spans[y].second;
      EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(ZorvNumberRule, WhatMayBeCopied) {
  // The rows sit on both sides of each limit: 6 to 15 digits and at most 24 bytes. Thirteen spaced
  // digits fail on their 25 bytes, not on their digit count. Spaces and hyphens may separate
  // digits, but a plus sign, a letter, a tab or full-width numerals make the text unacceptable.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"12-345-6789", true},
      {"123456", true},
      {"12345", false},
      {"123456789012345", true},
      {"1234567890123456", false},
      {"1 2 3 4 5 6 7 8 9 0 1 2", true},     // 23 bytes
      {"1 2 3 4 5 6 7 8 9 0 1 2 3", false},  // 25 bytes
      {"+123456789", false},
      {"123456789a", false},
      {"１２３４５６７", false},  // numerals of another script
      {"", false},
      {"123-456-789-012-345-----", true},    // 24 bytes
      {"123-456-789-012-345------", false},  // 25 bytes
      {"12\t3456", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zorv_number_acceptable(c.text), c.ok) << c.text;
}

TEST_F(ShellCommandBodies, ZorvNumberRequestWindow) {
  using std::chrono::milliseconds;
  // The time is passed in, so the ages are exact and the test does not wait: a request 14999 ms
  // old still counts, one of 15000 ms does not.
  const auto t0 = std::chrono::steady_clock::now();
  struct Case {
    std::optional<milliseconds> stamp_age;
    bool fresh;
  } cases[] = {{std::nullopt, false},
               {milliseconds(0), true},
               {milliseconds(14999), true},
               {milliseconds(15000), false},
               {milliseconds(60000), false}};
  for (const auto& c : cases) {
    // The first row sets no stamp and so covers a report that nobody asked for.
    if (c.stamp_age) shared.zorv_request = t0 - *c.stamp_age;
    EXPECT_EQ(take_zorv_request(shared, t0), c.fresh);
    EXPECT_FALSE(shared.zorv_request.has_value());  // taken either way
  }
}

TEST_F(ShellCommandBodies, ZorvNumberReport) {
  // The text is trimmed first, no-break and em spaces included, and the trimmed form is what gets
  // copied. A text the number rule refuses is still answered with null; the user learns of it from
  // the notice, and the clipboard stays untouched.
  struct Case {
    std::string display;
    std::optional<std::string> copied;
    std::string title, body;
  } cases[] = {
      {" 12-345-6789 ", "12-345-6789", "ZorvNumber copied", "12-345-6789 is on the clipboard."},
      {"\u00a0555 123 4567\u2003", "555 123 4567", "ZorvNumber copied",
       "555 123 4567 is on the clipboard."},
      {"12345", std::nullopt, "ZorvNumber unavailable",
       "Sign in to Quillmark to see your ZorvNumber."},
      {"+1 555 123 4567", std::nullopt, "ZorvNumber unavailable",
       "Sign in to Quillmark to see your ZorvNumber."},
      {"", std::nullopt, "ZorvNumber unavailable", "Sign in to Quillmark to see your ZorvNumber."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    // Emptied for each row, or a number copied earlier would hide that a refused one was not.
    f.clipboard.text.reset();
    EXPECT_EQ(commands.report_zorv_number(caller("main"), c.display),
              core::Answer::error("not requested"));
    // Opens the way for exactly one report; the same call just before it was turned away.
    request_zorv_number(app);
    EXPECT_EQ(commands.report_zorv_number(caller("main"), c.display), core::Answer::null());
    EXPECT_EQ(f.clipboard.text, c.copied);
    const FakeNotice n = last_notice();
    EXPECT_EQ(n.title, c.title);
    EXPECT_EQ(n.body, c.body);
    // The one request is used up.
    EXPECT_EQ(commands.report_zorv_number(caller("main"), c.display),
              core::Answer::error("not requested"));
    // Its click shows the main window.
    main->hide();
    f.notifications.click(n.id);
    loop().run_pending();
    EXPECT_TRUE(main->is_visible());
  }
}

TEST_F(ShellCommandBodies, ZorvNumberRequestAsksOnlyAServicePage) {
  request_zorv_number(app);
  EXPECT_TRUE(shared.zorv_request.has_value());
  EXPECT_EQ(view("main")->evals, std::vector<std::string>{kZorvAskScript});
  loop().run_pending();
  // Asking shows nothing by itself; a notice has to wait for the page's report.
  EXPECT_TRUE(f.notifications.notices().empty());

  // No page script answers here, so the request is still open and is dropped by hand; otherwise
  // the checks in the loop would see it.
  shared.zorv_request.reset();
  // Each url misses the service in one respect: another scheme, http in place of https, another
  // host.
  for (const std::string url : {"qmapp://localhost/index.html", "http://localhost/next/home",
                                "https://evil.example/next/home"}) {
    view("main")->navigate(url);
    // Clears what navigating may have left, so an empty list means that the page was not asked.
    view("main")->evals.clear();
    request_zorv_number(app);
    EXPECT_FALSE(shared.zorv_request.has_value()) << url;
    EXPECT_TRUE(view("main")->evals.empty());
    const FakeNotice n = last_notice();
    EXPECT_EQ(n.title, "ZorvNumber unavailable");
    EXPECT_EQ(n.body, "Open Quillmark and sign in first.");
    EXPECT_TRUE(n.clickable);
  }

  // No main window: nothing at all.
  const std::size_t shown = f.notifications.notices().size();
  main->destroy();
  request_zorv_number(app);
  loop().run_pending();
  EXPECT_EQ(f.notifications.notices().size(), shown);
}

TEST_F(ShellCommandBodies, QuickWindowHandsOverToMain) {
  auto* quick = make_window("quick", testing::service_url("/next/expense"));
  EXPECT_EQ(commands.hide_quick(caller("quick")), core::Answer::null());
  EXPECT_FALSE(quick->is_visible());
  // Shown again because the loop below checks that a refused path leaves the window open.
  quick->show();

  // Refused in turn: the prefix without its closing slash, a path outside it, a path that climbs
  // out of it, and a full url.
  for (const std::string path : {"/next", "/other/x", "/next/../x", "https://evil.example/next/"}) {
    EXPECT_EQ(commands.open_in_main(caller("quick"), path), core::Answer::error("invalid path"))
        << path;
    EXPECT_TRUE(quick->is_visible());
  }
  main->hide();
  EXPECT_EQ(commands.open_in_main(caller("quick"), "/next/mail/inbox?id=3"), core::Answer::null());
  EXPECT_FALSE(quick->is_visible());
  EXPECT_TRUE(main->is_visible());
  // Main is on a service page, so the route can arrive as an event instead of a navigation; the
  // helper reads either, and the query must survive.
  EXPECT_EQ(testing::main_destination(*view("main")),
            testing::service_url("/next/mail/inbox?id=3"));

  // Without a quick window there is nothing to hide, and no error.
  quick->destroy();
  EXPECT_EQ(commands.hide_quick(caller("quick")), core::Answer::null());
}

TEST_F(ShellCommandBodies, OpenDocumentIsPostedAndNameLimited) {
  // 512 characters are the longest name accepted; the extra "x" makes 513.
  const std::string name512(512, 'n');
  EXPECT_EQ(commands.open_document(caller("main"), "doc", "f1", name512 + "x"),
            core::Answer::error("invalid name"));
  EXPECT_EQ(commands.open_document(caller("main"), "sheet", "f2", name512), core::Answer::null());
  EXPECT_TRUE(documents.opened.empty());  // the page's call returns first
  loop().run_pending();
  // A list of one also shows that the refused call with the longer name posted nothing.
  EXPECT_EQ(documents.opened, std::vector<std::string>{"sheet|f2|" + name512});
}

TEST_F(ShellCommandBodies, OpenBrowserKeepsOnlyHttpsUrls) {
  // The base is 18 bytes long, so this url has 4095, the longest that is kept; one more "p" and it
  // is dropped.
  const std::string long_ok = "https://a.example/" + std::string(4095 - 18, 'p');
  ASSERT_EQ(long_ok.size(), 4095u);
  struct Case {
    std::optional<bool> private_window;
    std::optional<std::string> url, kept;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {true, "https://example.com/x", "https://example.com/x"},
      {false, "http://example.com/x", std::nullopt},
      {std::nullopt, "https://", "https://"},
      {std::nullopt, "https:/", std::nullopt},
      {std::nullopt, "HTTPS://example.com", std::nullopt},
      {std::nullopt, long_ok, long_ok},
      {true, long_ok + "p", std::nullopt},
  };
  for (const auto& c : cases) {
    browser.opened.clear();
    EXPECT_EQ(commands.open_browser(caller("main"), c.private_window, c.url), core::Answer::null());
    // Still empty after the answer, since the opening is posted and happens once the loop runs.
    EXPECT_TRUE(browser.opened.empty());
    loop().run_pending();
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].first, c.private_window);
    EXPECT_EQ(browser.opened[0].second, c.kept);
  }
}

TEST_F(ShellCommandBodies, HandOversDefaultToNothing) {
  // Built without hand-overs, so both commands succeed and have no one to tell. The recorders
  // belong to the fixture's own commands and must stay empty.
  AppShellCommands alone{app};
  EXPECT_EQ(alone.open_document(caller("main"), "doc", "f", "n"), core::Answer::null());
  EXPECT_EQ(alone.open_browser(caller("main"), true, "https://example.com"), core::Answer::null());
  loop().run_pending();
  EXPECT_TRUE(documents.opened.empty());
  EXPECT_TRUE(browser.opened.empty());
}

TEST_F(ShellCommandBodies, Printing) {
  EXPECT_EQ(commands.print_page(caller("main")), core::Answer::null());
  EXPECT_EQ(view("main")->interactive_prints, 1);
  // The caller names a window that does not exist; just the failure is checked, not its text.
  EXPECT_FALSE(commands.print_page(caller("gone")).ok);
  // A failure the platform reports is the answer.
  view("main")->print_outcome = util::fail("The printer is out of paper.");
  EXPECT_EQ(commands.print_page(caller("main")),
            core::Answer::error("The printer is out of paper."));
  view("main")->print_outcome = {};
  // The fake counts the attempt that failed as well, so the number goes from 1 to 2.
  EXPECT_EQ(view("main")->interactive_prints, 2);

  // The menu's print: the focused window, else main.
  make_window("viewer-1", "https://example.com/");
  // The viewer is open but not focused yet, so the print goes to main.
  print_focused(app);
  EXPECT_EQ(view("main")->interactive_prints, 3);
  EXPECT_EQ(view("viewer-1")->interactive_prints, 0);
  windows().fake_window("viewer-1")->focus();
  print_focused(app);
  EXPECT_EQ(view("main")->interactive_prints, 3);
  EXPECT_EQ(view("viewer-1")->interactive_prints, 1);
  windows().fake_window("viewer-1")->destroy();
  main->destroy();
  print_focused(app);  // nothing to print, nothing fails
}

TEST(QmprintProtocol, PathWithoutQuery) {
  // The path ends at the first "?" or "#", and percent escapes stay as they are: "a%20b.pdf" is
  // not decoded. A uri without a path, or text that is no uri, gives "/".
  struct Case {
    std::string uri, path;
  } cases[] = {
      {"qmprint://localhost/job-3.pdf?x=1", "/job-3.pdf"},
      {"qmprint://localhost/job-3.pdf#page=2", "/job-3.pdf"},
      {"qmprint://localhost/a%20b.pdf", "/a%20b.pdf"},
      {"qmprint://localhost", "/"},
      {"qmprint://localhost?x", "/"},
      {"qmprint://localhost/", "/"},
      {"qmprint:", "/"},
      {"not a uri", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(qmprint_path(c.uri), c.path) << c.uri;

  RecordingDocuments docs;
  platform::SchemeRequest request;
  request.url = "qmprint://localhost/job-3.pdf?t=9";
  const platform::SchemeResponse r = qmprint_protocol(docs, request);
  // The documents side gets the path without the query, and its status, type and body come back as
  // the protocol's response.
  EXPECT_EQ(docs.print_paths, std::vector<std::string>{"/job-3.pdf"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/pdf");
  EXPECT_EQ(r.body, "%PDF-/job-3.pdf");

  // With no documents side behind it, the same request is answered with 404 and an empty body.
  docs::NoDocumentHandOver none;
  const platform::SchemeResponse missing = qmprint_protocol(none, request);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());
}

}  // namespace
}  // namespace qm::shell
