#include "shields/https_upgrade/https_upgrade.h"

#include <gtest/gtest.h>

namespace qm::shields {
namespace {

const std::set<std::string, std::less<>> kHttpOk = {"plain.example", "old.example.org"};

TEST(HttpsUpgrade, UpgradesOnlyPublicNamedHttpHosts) {
  // Port 80 must go because https would otherwise be asked for on http's port, while 8080 was
  // chosen explicitly and is kept.
  const struct {
    const char* name;
    const char* input;
    const char* expected;  // "" for none
  } cases[] = {
      {"plain http", "http://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"port 80 goes", "http://example.com:80/x", "https://example.com/x"},
      {"port 8080 stays", "http://example.com:8080/x", "https://example.com:8080/x"},
      {"credentials stay", "http://u:p@example.com/", "https://u:p@example.com/"},
      {"https already", "https://example.com/", ""},
      {"other scheme", "ftp://example.com/", ""},
      {"localhost", "http://localhost/", ""},
      {".local", "http://printer.local/", ""},
      {".localhost", "http://app.localhost/", ""},
      {".test", "http://site.test/", ""},
      {"IPv4", "http://192.168.1.1/", ""},
      {"IPv4 in another form", "http://0x7f.1/", ""},
      {"IPv6", "http://[::1]:8000/", ""},
      {"single label", "http://intranet/", ""},
      {"a name that ends in a number label is no address", "http://a.b2c/", "https://a.b2c/"},
      {"allowed on http", "http://plain.example/", ""},
      {"the www. form of an allowed site", "http://www.plain.example/p", ""},
      {"every leading www. goes", "http://www.www.plain.example/", ""},
      {"a subdomain of an allowed site is upgraded", "http://sub.plain.example/",
       "https://sub.plain.example/"},
      {"www. of another allowed site", "http://www.old.example.org/", ""},
      {"a site that only ends like an allowed one", "http://notplain.example/",
       "https://notplain.example/"},
  };
  for (const auto& c : cases) {
    const auto url = util::Url::parse(c.input);
    // An assertion, because the next step dereferences the parsed URL.
    ASSERT_TRUE(url) << c.input;
    const auto out = https_upgrade_url(*url, kHttpOk);
    EXPECT_EQ(out ? out->href() : "", c.expected) << c.name;
  }
}

TEST(SiteKey, DropsEveryLeadingWww) {
  const struct {
    const char* host;
    const char* key;
  } cases[] = {{"www.example.com", "example.com"},
               {"www.www.example.com", "example.com"},
               {"example.com", "example.com"},
               {"wwwexample.com", "wwwexample.com"},
               {"sub.www.example.com", "sub.www.example.com"}};
  for (const auto& c : cases) EXPECT_EQ(site_key(c.host), c.key) << c.host;
}

}  // namespace
}  // namespace qm::shields
