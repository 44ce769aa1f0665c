// Typed text that names a local file, and the searches that carried such text.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "browser/omnibox/local_input_path.h"
#include "browser/omnibox/local_input_search.h"
#include "build_settings.h"

namespace qm::browser {
namespace {

config::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(LocalInputPath, FileUrlsAbsoluteHomeDriveAndNetworkPaths) {
  const config::EnvLookup home = env_of({{"HOME", "/home/tester"}});
  struct Case {
    std::string_view text;
    std::optional<std::string> path;
  } cases[] = {
      // Absolute paths, trimmed; "//" is no local path.
      {"/", "/"},
      {"  /etc/hosts \n", "/etc/hosts"},
      {"//server/share", std::nullopt},
      // The home folder.
      {"~", "/home/tester"},
      {"~/", "/home/tester"},
      {"~/Documents", "/home/tester/Documents"},
      {"~\\notes", "/home/tester/notes"},
      {"~//etc", "/home/tester//etc"},  // stays under the home folder
      {"~x", std::nullopt},
      // Drive-letter and network paths, unchanged.
      {"C:/Users", "C:/Users"},
      {"c:\\x", "c:\\x"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"1:/x", std::nullopt},
      {"C:", std::nullopt},
      // Anything else.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"x", std::nullopt},
      {"word", std::nullopt},
      {"./notes.txt", std::nullopt},
      // File URLs of this machine, escapes decoded.
      {"file:///tmp/a%20b", "/tmp/a b"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file:", "/"},
      {"file:/%zz", "/%zz"},
      // Other "file:" text: the rest without its leading "/", decoded, as an absolute path.
      {"file://server/share/x", "/server/share/x"},
      {"file://[bad/a%20b", "/[bad/a b"},
      {"file://[bad/%FF", "/[bad/\xef\xbf\xbd"},
      {"file://[bad/%+41%4", "/[bad/%+41%4"},  // only "%" and two hex digits is an escape
  };
  for (const Case& c : cases) {
    const auto path = local_input_path(c.text, home);
    EXPECT_EQ(path ? std::optional(path->string()) : std::nullopt, c.path) << c.text;
  }
}

TEST(LocalInputPath, HomeFromHomeElseUserProfile) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> path;
  } cases[] = {
      {{{"HOME", "/home/a"}, {"USERPROFILE", "/profile"}}, "/home/a/x"},
      {{{"USERPROFILE", "/profile"}}, "/profile/x"},
      {{{"HOME", ""}, {"USERPROFILE", "/profile"}}, "/profile/x"},
      {{{"HOME", "/"}}, "/x"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = local_input_path("~/x", env_of(c.env));
    EXPECT_EQ(path ? std::optional(path->string()) : std::nullopt, c.path)
        << (c.path ? *c.path : "none");
  }
}

TEST(LocalInputSearch, ResultsPagesWhoseQueryIsAPathOrALink) {
  const std::string google = std::string("https://") + build::kGoogleSearchHost;
  const std::string bing = std::string("https://") + build::kBingSearchHost;
  const std::string ddg = std::string("https://") + build::kDuckDuckGoSearchHost;
  const std::string service = std::string("https://") + build::kServiceHost;
  struct Case {
    std::string url;
    bool stray;
    bool home = true;
  } cases[] = {
      // A path or a link in "q", decoded with "+" as a space and trimmed.
      {google + "/search?q=C%3A%5CUsers%5Cx.txt", true},
      {service + "/search?q=%2Fetc%2Fhosts", true},
      {ddg + "/?q=mailto%3Aa%40b.example", true},
      {bing + "/search?q=+mailto:x", true},
      {google + "/search?x=1&q=plain&q=%7E%2Fnotes", true},
      {google + "/search?q=~/notes", true},
      {google + "/search?q=~/notes", false, false},  // no home folder: not a path
      {"http://" + std::string(build::kServiceHost) + ":8080/search?q=/etc", true},
      // Ordinary searches.
      {bing + "/search?q=hello+world", false},
      {google + "/search?q=localhost:8080", false},
      {google + "/search?q=note%3A+x", false},
      {google + "/search?q=", false},
      {google + "/search", false},
      {google + "/search?Q=/etc", false},
      // Results pages only: "/" or a path ending in "/search", on an engine's host exactly.
      {google + "/?q=/etc", true},
      {google + "/a/search?q=/etc", true},
      {google + "/webhp?q=/etc", false},
      {google + "/searching?q=/etc", false},
      {"https://google.example/search?q=/etc", false},
      {"https://example.com/search?q=/etc", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    const auto env = c.home ? env_of({{"HOME", "/home/tester"}}) : env_of({});
    EXPECT_EQ(is_local_input_search(c.url, env), c.stray) << c.url;
  }
}

}  // namespace
}  // namespace qm::browser
