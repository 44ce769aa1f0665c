/*
 * Checks which cookie store the clear action empties for a tab and which cookies survive, using a
 * fake platform with one shared and one private jar. A normal tab clears the persistent store; a
 * private tab clears the store named after its window, so "btab-5-6" leads to "private:browser-5".
 * Cookies of svc.test outlive either clearing.
 */
#include "browser/pageops/clear_site_data.h"

#include <gtest/gtest.h>

#include "pages_fixture.h"
#include "platform/fake/fake_platform.h"

namespace qm::browser::testing {
namespace {

platform::Cookie cookie(std::string name, std::string domain) {
  platform::Cookie c;
  c.name = std::move(name);
  c.domain = std::move(domain);
  return c;
}

std::vector<std::string> names(const std::vector<platform::Cookie>& jar) {
  std::vector<std::string> out;
  for (const platform::Cookie& c : jar) out.push_back(c.name);
  return out;
}

TEST(ClearSiteData, ClearsTheTabsOwnStoreAndKeepsTheService) {
  struct Case {
    const char* name;
    std::string tab;
    bool is_private;
    // Empty for a private tab whose label names no window: no store is touched, not even the
    // shared one.
    std::vector<std::string> cleared;
    std::vector<std::string> shared_left, private_left;
  };
  const Case cases[] = {
      {"normal tab", "btab-1-2", false, {"persistent"}, {"session"}, {"secret", "service"}},
      {"private tab", "btab-5-6", true, {"private:browser-5"}, {"site", "session"}, {"service"}},
      {"private tab without a window label",
       "popup",
       true,
       {},
       {"site", "session"},
       {"secret", "service"}},
  };
  for (const Case& c : cases) {
    platform::fake::Platform fake;
    fake.web.cookie_jar("persistent") = {cookie("site", "site.test"),
                                         cookie("session", "svc.test")};
    fake.web.cookie_jar("private:browser-5") = {cookie("secret", ".site.test"),
                                                cookie("service", "svc.test")};
    auto action = clear_site_data_action(fake.web, fake.loop, kServiceOrigin);
    bool done = false;
    // The callback has to run in the last case too, where there is nothing to clear, or the caller
    // would be left waiting.
    action(c.tab, c.is_private, [&] { done = true; });
    EXPECT_TRUE(done) << c.name;
    EXPECT_EQ(fake.web.cleared_stores, c.cleared) << c.name;
    EXPECT_EQ(names(fake.web.cookie_jar("persistent")), c.shared_left) << c.name;
    EXPECT_EQ(names(fake.web.cookie_jar("private:browser-5")), c.private_left) << c.name;
  }
}

}  // namespace
}  // namespace qm::browser::testing
