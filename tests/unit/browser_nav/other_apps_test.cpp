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
  EXPECT_TRUE(u) << text;
  return *u;
}

TEST(AskOpenExternal, ShowsTheCutLinkAndHandsOnTheWholeOneOnOpen) {
  const std::string long_mail = "mailto:" + std::string(293, 'a');  // 300 characters
  struct Case {
    const char* name;
    std::string link;
    std::optional<std::size_t> answer;
    bool opened;
  };
  const Case cases[] = {
      {"300-character mailto, Open", long_mail, 0, true},
      {"Cancel", "tel:+15551234", 1, false},
      {"closed", "mailto:a@b.test", std::nullopt, false},
      {"a meeting app's own scheme still asks", "zoommtg://join?id=1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeDialogs dialogs;
    std::vector<std::string> opened;
    ask_open_external(
        dialogs, url(c.link), [&](const util::Url& u) { opened.push_back(u.href()); }, "browser-1");
    ASSERT_EQ(dialogs.message_requests.size(), 1u);
    const auto& req = dialogs.message_requests[0];
    EXPECT_EQ(req.title, "Open in another app");
    EXPECT_EQ(req.buttons, (std::vector<std::string>{"Open", "Cancel"}));
    EXPECT_EQ(req.parent_label, "browser-1");
    const std::string shown = c.link.substr(0, kAskedUrlChars);
    EXPECT_EQ(req.text, "Open this link in another app?\n\n" + shown);
    EXPECT_TRUE(opened.empty());  // nothing before the answer
    dialogs.message_answers.answer(c.answer);
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.link} : std::vector<std::string>{});
  }
}

TEST(AskOpenExternal, TwoQuestionsAreAnsweredEachOnItsOwn) {
  platform::fake::FakeDialogs dialogs;
  std::vector<std::string> opened;
  auto open = [&](const util::Url& u) { opened.push_back(u.href()); };
  ask_open_external(dialogs, url("mailto:first@a.test"), open);
  ask_open_external(dialogs, url("mailto:second@a.test"), open);
  EXPECT_EQ(dialogs.message_answers.waiting(), 2u);
  dialogs.message_answers.answer(1);  // the first: Cancel
  dialogs.message_answers.answer(0);  // the second: Open
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:second@a.test"});
}

TEST(SetDefaultBrowser, OpensTheDesktopsSettingsAndDropsFailures) {
  platform::fake::FakeOpener opener;
  opener.fail_with = "no settings page";
  set_default_browser(opener);
  ASSERT_EQ(opener.requests.size(), 1u);
  EXPECT_EQ(opener.requests[0].kind, platform::fake::OpenRequest::Kind::default_apps);
}

}  // namespace
}  // namespace qm::browser
