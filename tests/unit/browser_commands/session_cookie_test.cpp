#include "browser/commands/session_cookie.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace qm::browser {
namespace {

using namespace std::chrono_literals;

platform::Cookie cookie(std::string name, std::string value, std::string domain) {
  platform::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  return c;
}

// The read runs on the UI thread (the loop's), the caller waits on a thread of its own.
std::optional<std::string> read_header(platform::fake::Platform& p,
                                       std::chrono::milliseconds limit) {
  auto header = std::async(std::launch::async, [&] {
    return session_cookie_header(p.loop, p.windows, "https://svc.test", limit);
  });
  while (header.wait_for(1ms) != std::future_status::ready) p.loop.run_pending();
  return header.get();
}

TEST(SessionCookieHeader, IsTheMainViewsServiceCookiesWhenASessionIsAmongThem) {
  struct Case {
    std::vector<platform::Cookie> jar;
    std::optional<std::string> header;
  };
  const Case cases[] = {
      {{cookie("a", "1", "svc.test"), cookie("qmk_session", "s", "svc.test")},
       "a=1; qmk_session=s"},
      {{cookie("qmk_session", "s", ".svc.test"), cookie("x", "9", "other.test")}, "qmk_session=s"},
      {{cookie("a", "1", "svc.test")}, std::nullopt},  // not signed in
      {{cookie("qmk_session", "s", "other.test")}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    platform::fake::Platform p;
    auto* main = p.windows.create_window({.label = "main"});
    auto* view = main->add_web_view({.label = "main"});
    for (const auto& k : c.jar) view->set_cookie(k);
    EXPECT_EQ(read_header(p, std::chrono::hours(1)), c.header);
  }
}

TEST(SessionCookieHeader, IsNoneWithoutTheMainViewOrAnAnswerInTime) {
  platform::fake::Platform p;
  EXPECT_EQ(read_header(p, std::chrono::hours(1)), std::nullopt);
  // A stuck UI thread: the wait gives up, and the read that runs later writes into a slot that
  // nobody reads any more.
  auto* main = p.windows.create_window({.label = "main"});
  main->add_web_view({.label = "main"})->set_cookie(cookie("qmk_session", "s", "svc.test"));
  EXPECT_EQ(session_cookie_header(p.loop, p.windows, "https://svc.test", 20ms), std::nullopt);
  p.loop.run_pending();
}

}  // namespace
}  // namespace qm::browser
