// What typed text opens: the scheme split, file URLs of local paths, and the whole resolution
// from white space to searches.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "browser/omnibox/file_url.h"
#include "browser/omnibox/resolve_input.h"
#include "browser/omnibox/split_scheme.h"
#include "build_settings.h"
#include "config/origin.h"

namespace qm::browser {
namespace {

TEST(SplitScheme, SchemeLowerCasedAndRestUnchanged) {
  struct Case {
    std::string_view text;
    std::optional<SchemeSplit> split;
  } cases[] = {
      {"mailto:a@b.example", SchemeSplit{"mailto", "a@b.example"}},
      {"HTTPS://Example.COM", SchemeSplit{"https", "//Example.COM"}},
      {"tel:+15551234", SchemeSplit{"tel", "+15551234"}},
      {"a+b-c9:x", SchemeSplit{"a+b-c9", "x"}},
      {"x:y:z", SchemeSplit{"x", "y:z"}},
      // A drive letter reads as a scheme; local paths are recognised before schemes are.
      {"C:\\x", SchemeSplit{"c", "\\x"}},
      // A host and port, a numeral or white space after the colon: no scheme.
      {"example.com:443", std::nullopt},
      {"localhost:8080", std::nullopt},
      {"tel:5551234", std::nullopt},
      {"note: buy milk", std::nullopt},
      {"note:\tx", std::nullopt},
      {"note:\xc2\xa0x", std::nullopt},  // a no-break space
      // The scheme starts with a letter and holds letters, numerals, "+" and "-" only.
      {"1a:b", std::nullopt},
      {"a_b:c", std::nullopt},
      {"-a:b", std::nullopt},
      {"a b:c", std::nullopt},
      {":x", std::nullopt},
      {"a:", std::nullopt},
      {"nocolon", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_scheme(c.text), c.split) << c.text;
}

TEST(FileUrlOfPath, AbsolutePathsOnlyWithReservedBytesEscaped) {
  struct Case {
    std::string_view path, url;
  } cases[] = {
      {"/", "file:///"},
      {"/tmp/a b", "file:///tmp/a%20b"},
      {"/a%b#c?d", "file:///a%25b%23c%3Fd"},
      {"/a\\b", "file:///a%5Cb"},
      {"/h\xc3\xa9", "file:///h%C3%A9"},
      {"/k/-._~:@!$&'()*+,;=", "file:///k/-._~:@!$&'()*+,;="},
      // The parser takes dot segments out, as the web view would on loading.
      {"/a/../b", "file:///b"},
      // Drive-letter and network paths, and relative ones, have no file URL here.
      {"C:\\Users\\x", "about:blank"},
      {"C:/Users/x", "about:blank"},
      {"\\\\server\\share", "about:blank"},
      {"notes.txt", "about:blank"},
      {"", "about:blank"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url_of_path(std::string(c.path)), c.url) << c.path;
}

// "{app}", "{service}", "{google}", "{bing}" and "{ddg}" stand for the build's origins.
std::string expand(std::string_view pattern) {
  const std::pair<std::string_view, std::string> origins[] = {
      {"{app}", config::app_origin()},
      {"{service}", config::service_origin()},
      {"{google}", std::string("https://") + build::kGoogleSearchHost},
      {"{bing}", std::string("https://") + build::kBingSearchHost},
      {"{ddg}", std::string("https://") + build::kDuckDuckGoSearchHost},
  };
  std::string out(pattern);
  for (const auto& [name, origin] : origins) {
    if (out.starts_with(name)) out.replace(0, name.size(), origin);
  }
  return out;
}

std::string describe(const InputTarget& target) {
  if (const auto* open = std::get_if<InputTarget::Open>(&target.value)) return "Open " + open->url;
  if (const auto* ask = std::get_if<InputTarget::AskOs>(&target.value)) {
    return "AskOs " + ask->url.href();
  }
  return "Blocked";
}

TEST(ResolveInput, EveryTextGivesAnAddressARefusalOrAnotherAppsLink) {
  const config::EnvLookup home = [](const char* name) -> const char* {
    return std::string_view(name) == "HOME" ? "/home/tester" : nullptr;
  };
  struct Case {
    std::string_view text;
    std::string_view answer;  // "Open " / "AskOs " + URL, or "Blocked"
    std::string_view search = "quillmark";
  } cases[] = {
      // Nothing typed.
      {"", "Open {app}/browser/newtab.html"},
      {" \t\n ", "Open {app}/browser/newtab.html"},
      // Host names: https with the path "/", the host lower-cased and the path as typed.
      {"example.com", "Open https://example.com/"},
      {"  EXAMPLE.COM/Some/Path  ", "Open https://example.com/Some/Path"},
      {"example.com:8443", "Open https://example.com:8443/"},
      {"example.com/a?b=c#d", "Open https://example.com/a?b=c#d"},
      {"sub-1.example.org", "Open https://sub-1.example.org/"},
      // localhost and IPv4 addresses over http.
      {"localhost", "Open http://localhost/"},
      {"localhost:3000", "Open http://localhost:3000/"},
      {"localhostfoo", "Open http://localhostfoo/"},
      {"localhost.test/x", "Open http://localhost.test/x"},
      {"192.168.1.10", "Open http://192.168.1.10/"},
      {"192.168.1.10:8080/admin", "Open http://192.168.1.10:8080/admin"},
      // Not host names: searches.
      {"example.c", "Open {service}/search?q=example.c"},
      {"example.co1", "Open {service}/search?q=example.co1"},
      {"example.com.", "Open {service}/search?q=example.com."},
      {"hello world", "Open {service}/search?q=hello%20world"},
      {"user@example.com", "Open {service}/search?q=user%40example.com"},
      {"ex_ample.com", "Open {service}/search?q=ex_ample.com"},
      {"example.com?q", "Open {service}/search?q=example.com%3Fq"},
      {"a.b:80", "Open {service}/search?q=a.b%3A80"},
      {"1.2.3.256", "Open {service}/search?q=1.2.3.256"},
      {"01.2.3.4", "Open {service}/search?q=01.2.3.4"},
      {"LOCALHOST", "Open {service}/search?q=LOCALHOST"},
      {"word", "Open {service}/search?q=word"},
      {"note: buy milk", "Open {service}/search?q=note%3A%20buy%20milk"},
      {"tel:5551234", "Open {service}/search?q=tel%3A5551234"},
      {"//server/share", "Open {service}/search?q=%2F%2Fserver%2Fshare"},
      // The engine of the search setting; unknown values search the service.
      {"two words", "Open {ddg}/?q=two%20words", "duckduckgo"},
      {"two words", "Open {google}/search?q=two%20words", "google"},
      {"two words", "Open {bing}/search?q=two%20words", "bing"},
      {"two words", "Open {service}/search?q=two%20words", "yahoo"},
      {"caf\xc3\xa9", "Open {service}/search?q=caf%C3%A9"},
      // Web addresses with their scheme, as parsed.
      {"HTTPS://Example.COM", "Open https://example.com/"},
      {"http:example.com", "Open http://example.com/"},
      {"https://exa mple.com", "Blocked"},
      {"http://[::1", "Blocked"},
      // The app host over http is an ordinary loopback address here.
      {"http://localhost/browser/newtab.html", "Open http://localhost/browser/newtab.html"},
      // about: pages, compared exactly.
      {"about:blank", "Open about:blank"},
      {"about:BLANK", "Open {app}/browser/newtab.html"},
      {"about://", "Open {app}/browser/newtab.html"},
      {"about:", "Open {service}/search?q=about%3A"},  // nothing after the colon: no scheme
      {"about:home", "Open {app}/browser/newtab.html"},
      {"about:newtab", "Open {app}/browser/newtab.html"},
      {"about:history", "Open {app}/browser/history.html"},
      {"about://downloads", "Open {app}/browser/downloads.html"},
      {"about:about", "Open {app}/browser/settings.html"},
      {"about:licences", "Open {service}/legal/docs-licences"},
      {"about:source", "Open {app}/browser/newtab.html"},
      // Other browsers' page links and our own.
      {"chrome://history", "Open {app}/browser/history.html"},
      {"chrome://settings", "Open {app}/browser/settings.html"},
      {"edge://downloads", "Open {app}/browser/downloads.html"},
      {"quillmk://bookmarks?x", "Open {app}/browser/bookmarks.html"},
      {"Quillmark://shields", "Open {app}/browser/settings.html"},
      {"chrome://version", "Open {app}/browser/newtab.html"},
      {"vivaldi://History", "Open {app}/browser/newtab.html"},
      // App-origin addresses open the page they show, at its plain address.
      {"qmapp://localhost/browser/history.html?x#y", "Open {app}/browser/history.html"},
      {"qmapp://localhost/browser/source.html", "Open {app}/browser/source.html"},
      {"qmapp://localhost/index.html", "Open {app}/browser/newtab.html"},
      {"qmapp://localhost:1/browser/history.html", "Open {app}/browser/newtab.html"},
      // Refused schemes.
      {"javascript:alert(1)", "Blocked"},
      {"JavaScript:alert(1)", "Blocked"},
      {"data:text/html,hi", "Blocked"},
      {"view-source:https://example.com", "Blocked"},
      {"blob:https://example.com/x", "Blocked"},
      {"vbscript:x", "Blocked"},
      {"filesystem:https://example.com/x", "Blocked"},
      // Links of other applications.
      {"mailto:someone@example.com", "AskOs mailto:someone@example.com"},
      {"tel:+15551234", "AskOs tel:+15551234"},
      {"ftp://example.com/x", "AskOs ftp://example.com/x"},
      {"localhost:abc", "AskOs localhost:abc"},  // no numeral after the colon: a scheme
      {"zoommtg://zoom.example/join?confno=1", "AskOs zoommtg://zoom.example/join?confno=1"},
      // Local files.
      {"~/notes.txt", "Open file:///home/tester/notes.txt"},
      {"~", "Open file:///home/tester"},
      {"/etc/hosts", "Open file:///etc/hosts"},
      {"/tmp/a b#c", "Open file:///tmp/a%20b%23c"},
      {"file:///tmp/a%20b", "Open file:///tmp/a%20b"},
      {"FILE:///tmp/x", "Open file:///tmp/x"},
      {"C:\\Users\\x\\a.txt", "Open about:blank"},
      {"\\\\server\\share\\a.txt", "Open about:blank"},
  };
  for (const Case& c : cases) {
    std::string expected(c.answer);
    if (const std::size_t space = expected.find(' '); expected.starts_with("Open ")) {
      expected = "Open " + expand(expected.substr(space + 1));
    }
    EXPECT_EQ(describe(resolve_input(c.text, c.search, home)), expected)
        << c.text << " (" << c.search << ")";
  }
}

TEST(ResolveInput, TildeWithoutAHomeFolderIsASearch) {
  const config::EnvLookup none = [](const char*) -> const char* { return nullptr; };
  EXPECT_EQ(describe(resolve_input("~/notes.txt", "quillmark", none)),
            "Open " + config::service_origin() + "/search?q=~%2Fnotes.txt");
}

}  // namespace
}  // namespace qm::browser
