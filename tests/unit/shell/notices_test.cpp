/*
 * Follows a notice from the call that shows it to its click or end, using a fake desktop and a
 * loop whose clock the test moves. Showing a notice with a callback takes a slot at once and posts
 * the hand-over to the UI loop. The slot comes back through a click, an end, a refusal by the
 * desktop or a timeout. The last two tests cover the callbacks that bring up the main window and
 * tell the page about the click.
 */
#include "services/notices/notices.h"
#include "shell/windows/notice_clicks.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.h"

namespace qm::shell {
namespace {

using platform::NoticeEnd;
using platform::fake::FakeNotice;

class Notices : public testing::ShellFixture {
 protected:
  // Shows a notice whose click counts into `clicks`, and hands it to the desktop.
  FakeNotice show(int& clicks, const std::string& title = "T") {
    // The callback holds a reference to the counter, so the counter has to outlive the wait for
    // the click.
    app.notices.show(app, title, "B", [&clicks](core::App&) { ++clicks; });
    // The hand-over is only posted by show; without this the desktop would not have the notice
    // yet.
    loop().run_pending();
    return f.notifications.notices().back();
  }
};

// Takes a string, not a char, so that a character of several bytes can be repeated.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A text over the limit loses enough to make room for the ellipsis: 121 letters become 119 and
// "…", which is 120 characters again, and a body of 401 becomes 399 and "…".
TEST_F(Notices, TitleAndBodyAreCutByCharacters) {
  struct Case {
    std::string title, body, shown_title, shown_body;
  } cases[] = {
      {repeat("a", 120), repeat("b", 400), repeat("a", 120), repeat("b", 400)},
      {repeat("a", 121), repeat("b", 401), repeat("a", 119) + "…", repeat("b", 399) + "…"},
      // Three bytes each: still 120 characters.
      {repeat("€", 120), "x", repeat("€", 120), "x"},
      {repeat("€", 121), "x", repeat("€", 119) + "…", "x"},
      // Control characters go, the line feed stays.
      {"\t\na", "one\r\ntwo\x7f", "\na", "one\ntwo"},
  };
  for (const auto& c : cases) {
    app.notices.show(app, c.title, c.body);
    loop().run_pending();
    const FakeNotice n = f.notifications.notices().back();
    EXPECT_EQ(n.title, c.shown_title);
    EXPECT_EQ(n.body, c.shown_body);
    // No callback was given, so the notice has no click action.
    EXPECT_FALSE(n.clickable);
  }
}

TEST_F(Notices, AtMostThirtyTwoWaitForAClick) {
  int clicks = 0;
  std::vector<FakeNotice> waiting;
  for (unsigned i = 0; i < services::kMaxWaitingClicks; ++i) waiting.push_back(show(clicks));
  // The loop uses the constant, this line the number, so a changed limit shows up here.
  EXPECT_EQ(notices.pending_clicks(), 32u);
  for (const auto& n : waiting) EXPECT_TRUE(n.clickable);

  // The 33rd still shows, without a click action: a click on it does nothing.
  int extra_clicks = 0;
  const FakeNotice extra = show(extra_clicks, "extra");
  EXPECT_EQ(extra.title, "extra");
  EXPECT_FALSE(extra.clickable);
  EXPECT_EQ(notices.pending_clicks(), 32u);
  f.notifications.click(extra.id);
  EXPECT_EQ(extra_clicks, 0);

  // One dismissed and one clicked: two slots free again.
  f.notifications.close(waiting[0].id, NoticeEnd::dismissed);
  // A click runs the callback and also frees the slot, so 32 less one dismissed and one clicked
  // leaves 30.
  f.notifications.click(waiting[1].id);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(notices.pending_clicks(), 30u);
  int later = 0;
  const FakeNotice next = show(later);
  EXPECT_TRUE(next.clickable);
  f.notifications.click(next.id);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(notices.pending_clicks(), 30u);
}

TEST_F(Notices, EveryEndGivesTheSlotBack) {
  int clicks = 0;
  for (NoticeEnd end :
       {NoticeEnd::expired, NoticeEnd::dismissed, NoticeEnd::closed, NoticeEnd::undefined}) {
    const FakeNotice n = show(clicks);
    EXPECT_EQ(notices.pending_clicks(), 1u);
    f.notifications.close(n.id, end);
    EXPECT_EQ(notices.pending_clicks(), 0u);
    EXPECT_EQ(loop().timer_count(), 0u);  // the watchdog went with it
  }
  // A notice the desktop refuses to show must give back its slot and its timer as well, without
  // running the callback.
  f.notifications.refuse(true);
  show(clicks);
  EXPECT_EQ(notices.pending_clicks(), 0u);
  EXPECT_EQ(loop().timer_count(), 0u);
  EXPECT_EQ(clicks, 0);
}

// A desktop that never reports an outcome cannot hold a slot for ever.
TEST_F(Notices, SlotComesBackAfterTenMinutesWithoutAnOutcome) {
  int clicks = 0;
  const FakeNotice n = show(clicks);
  // One millisecond short of the limit the slot is still held; the next millisecond frees it.
  loop().advance(services::kClickWaitMs - 1);
  EXPECT_EQ(notices.pending_clicks(), 1u);
  loop().advance(1);
  EXPECT_EQ(notices.pending_clicks(), 0u);
  // Its click does nothing now, and the later end changes no count.
  f.notifications.click(n.id);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(notices.pending_clicks(), 0u);

  // A click at half time ends the wait. When the old deadline then passes, the slot must not be
  // given back a second time.
  const FakeNotice clicked = show(clicks);
  loop().advance(services::kClickWaitMs / 2);
  f.notifications.click(clicked.id);
  EXPECT_EQ(clicks, 1);
  loop().advance(services::kClickWaitMs);
  EXPECT_EQ(notices.pending_clicks(), 0u);
}

TEST_F(Notices, AnyThreadMayShow) {
  int clicks = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      app.notices.show(app, "T", "B", [&clicks](core::App&) { ++clicks; });
  });
  // Joined before the loop runs, so the checks below see what show does by itself on a foreign
  // thread.
  worker.join();
  EXPECT_EQ(notices.pending_clicks(), 3u);         // counted at once
  EXPECT_TRUE(f.notifications.notices().empty());  // handed over on the UI thread
  loop().run_pending();
  ASSERT_EQ(f.notifications.notices().size(), 3u);
  f.notifications.click(f.notifications.notices()[1].id);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Notices, PageNoticeClickShowsMainAndTellsThePage) {
  auto* main = make_window("main", testing::service_url());
  // Hidden and minimized together, so the first click has to undo both.
  main->hide();
  main->minimize();
  struct Case {
    std::uint32_t id;
    std::optional<std::string> route;
    // The && makes the script do nothing on a page without the hook. A missing route is written as
    // null, and quotes and backslashes are escaped so that the route stays one string literal.
    // 4294967295 is the largest 32-bit id and would turn negative in a signed int.
    std::string script;
  } cases[] = {
      {7, "/next/mail",
       "window.__QUILLMARK_NOTIFY__&&window.__QUILLMARK_NOTIFY__.clicked(7,\"/next/mail\");"},
      {4294967295u, std::nullopt,
       "window.__QUILLMARK_NOTIFY__&&window.__QUILLMARK_NOTIFY__.clicked(4294967295,null);"},
      {0, "/next/chat/a\"b\\c",
       "window.__QUILLMARK_NOTIFY__&&window.__QUILLMARK_NOTIFY__.clicked(0,\"/next/chat/"
       "a\\\"b\\\\c\");"},
  };
  for (const auto& c : cases) {
    app.notices.show(app, "T", "B", notify_click_callback(c.id, c.route));
    loop().run_pending();
    // Cleared so that the comparison below sees just the script of this click.
    view("main")->evals.clear();
    f.notifications.click(f.notifications.last_id());
    EXPECT_TRUE(view("main")->evals.empty());  // posted, not run inside the click
    loop().run_pending();
    EXPECT_EQ(view("main")->evals, std::vector<std::string>{c.script});
    EXPECT_TRUE(main->is_visible());
    EXPECT_FALSE(main->is_minimized());
    EXPECT_TRUE(main->is_focused());
    main->hide();
  }
}

TEST_F(Notices, ShellNoticeClickShowsMain) {
  // Without a main window the click changes nothing.
  app.notices.show(app, "T", "B", notice_click_show_main());
  loop().run_pending();
  f.notifications.click(f.notifications.last_id());
  loop().run_pending();

  auto* main = make_window("main", testing::service_url());
  main->hide();
  app.notices.show(app, "T", "B", notice_click_show_main());
  loop().run_pending();
  f.notifications.click(f.notifications.last_id());
  loop().run_pending();
  EXPECT_TRUE(main->is_visible());
  // Unlike a page's notice, this one has no id to report back, so no script runs.
  EXPECT_TRUE(view("main")->evals.empty());
}

}  // namespace
}  // namespace qm::shell
