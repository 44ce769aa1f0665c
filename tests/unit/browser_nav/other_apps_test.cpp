// Asking before a link goes to another app, and the default-browser settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/navigation/other_apps.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_opener.h"

namespace qm::browser {
namespace {

util::Url url(const std::string& text) {
  auto u = util::Url::parse(text);
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(u) << text;
  return *u;
}

TEST(AskOpenExternal, ShowsTheCutLinkAndHandsOnTheWholeOneOnOpen) {
  const std::string long_mail = "mailto:" + std::string(293, 'a');  // 300 characters
  struct Case {
    const char* name;
    std::string link;
    // The index of the pressed button, 0 for Open and 1 for Cancel; nullopt stands for a dialog
    // closed without a choice, which opens nothing.
    std::optional<std::size_t> answer;
    bool opened;
    bool fails = false;  // the system has no app for the link
  };
  const Case cases[] = {
      {"300-character mailto, Open", long_mail, 0, true},
      {"Cancel", "tel:+15551234", 1, false},
      {"closed", "mailto:a@b.test", std::nullopt, false},
      {"a meeting app's own scheme still asks", "zoommtg://join?id=1", 0, true},
      {"no app for it: said over the same window", "slack://open?team=T1", 0, true, true},
      {"a long link no app takes is cut in the notice", long_mail, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeDialogs dialogs;
    std::vector<std::string> opened;
    // Returns while the question is still open. The callback is kept and runs when the answer
    // comes, so opened must live until then.
    ask_open_external(
        dialogs, url(c.link),
        [&](const util::Url& u) -> util::Status {
          opened.push_back(u.href());
          if (c.fails) return util::fail("no app");
          return {};
        },
        "browser-1");
    ASSERT_EQ(dialogs.message_requests.size(), 1u);
    const auto& req = dialogs.message_requests[0];
    EXPECT_EQ(req.title, "Open in another app");
    EXPECT_EQ(req.buttons, (std::vector<std::string>{"Open", "Cancel"}));
    EXPECT_EQ(req.parent_label, "browser-1");
    // substr returns a link below the limit whole, so the same line serves the cut and the uncut
    // rows.
    const std::string shown = c.link.substr(0, kAskedUrlChars);
    EXPECT_EQ(req.text, "Open this link in another app?\n\n" + shown);
    EXPECT_TRUE(opened.empty());  // nothing before the answer
    dialogs.message_answers.answer(c.answer);
    // The callback gets the whole link, even where the dialog showed a shortened one.
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    // An open that fails brings a second message over the same window; success, Cancel and closing
    // leave it at one.
    ASSERT_EQ(dialogs.message_requests.size(), c.fails ? 2u : 1u);
    if (!c.fails) continue;
    const auto& notice = dialogs.message_requests[1];
    EXPECT_EQ(notice.title, "Open in another app");
    EXPECT_EQ(notice.text, "No app on this computer can open this link.\n\n" + shown);
    EXPECT_EQ(notice.kind, platform::MessageKind::info);
    // The notice offers no choice, so it names no buttons, and no answer to it is awaited here.
    EXPECT_TRUE(notice.buttons.empty());
    EXPECT_EQ(notice.parent_label, "browser-1");
  }
}

TEST(AskOpenExternal, TwoQuestionsAreAnsweredEachOnItsOwn) {
  platform::fake::FakeDialogs dialogs;
  std::vector<std::string> opened;
  auto open = [&](const util::Url& u) {
    opened.push_back(u.href());
    return util::Status();
  };
  ask_open_external(dialogs, url("mailto:first@a.test"), open);
  // Asked while the first question is still unanswered, so both wait at the same time.
  ask_open_external(dialogs, url("mailto:second@a.test"), open);
  EXPECT_EQ(dialogs.message_answers.waiting(), 2u);
  // The fake gives answers to the waiting questions in the order they were asked.
  dialogs.message_answers.answer(1);  // the first: Cancel
  dialogs.message_answers.answer(0);  // the second: Open
  // The Cancel drops just its own link, so an answer stays tied to the link it was asked for.
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:second@a.test"});
}

TEST(SetDefaultBrowser, OpensTheDesktopsSettingsAndDropsFailures) {
  platform::fake::FakeOpener opener;
  // Makes the fake report a failure; set_default_browser must still return normally, having asked
  // just once.
  opener.fail_with = "no settings page";
  set_default_browser(opener);
  ASSERT_EQ(opener.requests.size(), 1u);
  EXPECT_EQ(opener.requests[0].kind, platform::fake::OpenRequest::Kind::default_apps);
}

}  // namespace
}  // namespace qm::browser
