// Parser behaviour beyond the web-platform-tests tables: our IDNA layer, byte input that is not
// UTF-8, the typed accessors and the form encoding.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/form_urlencoded.h"
#include "util/url.h"

namespace qm::util {
namespace {

// Parses `input` and compares its href; an empty `href` means that the input must fail.
void expect_href(std::string_view input, std::string_view href, const Url* base = nullptr) {
  auto url = Url::parse(input, base);
  if (href.empty()) {
    EXPECT_FALSE(url) << input << " parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url) << input;
  EXPECT_EQ(url->href(), href) << input;
}

TEST(Url, HostsAndInputBytes) {
  struct Case {
    std::string input, href;  // empty href: must fail
  } cases[] = {
      // Labels go through IDNA one by one: ASCII labels beside an IDN keep the rules browsers
      // use (no hyphen or DNS length checks).
      {"https://-a.\xc3\xbc.com/", "https://-a.xn--tda.com/"},
      {"https://ab--c.\xc3\xbc/", "https://ab--c.xn--tda/"},
      {"https://" + std::string(70, 'a') + ".\xc3\xbc/",
       "https://" + std::string(70, 'a') + ".xn--tda/"},
      {"https://A\xe3\x80\x82\xc3\x9c\xef\xbd\xa1"
       "com/",
       "https://a.xn--tda.com/"},
      {"https://xn--tda.XN--TDA/", "https://xn--tda.xn--tda/"},
      {"https://xn--a.com/", ""},
      // Beside a right-to-left label the other labels must start with a letter and end with a
      // letter or digit, as browsers check it (also after mapping: U+FF11 is "1").
      {"https://a1.\xd8\xa8/", "https://a1.xn--ngb/"},
      {"https://1.\xd8\xa8/", ""},
      {"https://1.xn--ngb/", ""},
      {"https://a-.xn--ngb/", ""},
      {"https://1.\xc3\xbc/", "https://1.xn--tda/"},
      {"https://1\xc3\xbc.\xd8\xa8/", ""},
      {"https://\xef\xbc\x91"
       "a.\xd8\xa8/",
       ""},
      {"https://\xc3\xbc"
       "1.\xd8\xa8/",
       "https://xn--1-dha.xn--ngb/"},
      {"https://\xc3\xbc%41.com/", "https://xn--a-dha.com/"},
      // Bytes that are not UTF-8 read as U+FFFD, as in a browser string.
      {"https://h/\xff", "https://h/%EF%BF%BD"},
      {"https://h/\xe0\x80\xaf", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://h/\xed\xa0\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://h/\xf0\x9f\x98", "https://h/%EF%BF%BD"},
      {"https://\xff.com/", ""},
      {"https://%ff.com/", ""},
      {"sc://\xff/", "sc://%EF%BF%BD/"},
      // A NUL byte inside a host fails it; IDNA never sees the label cut short there.
      {std::string("https://xn--tda\0.com/", 21), ""},
      {"https://xn--tda%00.com/", ""},
  };
  for (const auto& c : cases) expect_href(c.input, c.href);
}

// Paths whose segments go in as they are, and paths with something to rewrite in a segment: a
// dot segment, a backslash that is a slash, a byte to percent-encode.
TEST(Url, PathSegments) {
  struct Case {
    std::string_view input, href;
  } cases[] = {
      {"https://h/a.b/c.d?q", "https://h/a.b/c.d?q"},
      {"https://h/.well-known/x", "https://h/.well-known/x"},
      {"https://h/a/./b/../c", "https://h/a/c"},
      {"https://h/a/%2E%2e/b", "https://h/b"},
      {"https://h/a/.", "https://h/a/"},
      {"https://h/a/..", "https://h/"},
      {"https://h/a/%2Fb/%41", "https://h/a/%2Fb/%41"},
      {"https://h/a\\b\\..\\c", "https://h/a/c"},
      {"sc://h/a\\b/../c", "sc://h/c"},
      {"sc://h/a\\b", "sc://h/a\\b"},
      {"https://h//a//", "https://h//a//"},
      {"https://h/a b/\"q\"/{x}#f", "https://h/a%20b/%22q%22/%7Bx%7D#f"},
      {"https://h/\xc3\xbc/x", "https://h/%C3%BC/x"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  // The pathname setter takes "?" and "#" into the path.
  auto url = Url::parse("https://h/x?q#f");
  ASSERT_TRUE(url);
  url->set_pathname("/a?b#c/./d");
  EXPECT_EQ(url->href(), "https://h/a%3Fb%23c/d?q#f");
}

// Network URLs without a base are read in one pass, which leaves to the full parse only what it
// cannot take (backslashes, tabs and newlines, invalid UTF-8, failures). Each case differs from
// its neighbours in one thing (case, a port, a number, IPv6, escaped or IDNA host, a dot segment,
// a byte to encode, credentials, spaces around) and must come out as the full parse writes it.
TEST(Url, PlainNetworkUrlsAndTheirNearMisses) {
  struct Case {
    std::string_view input, href;  // empty href: must fail
  } cases[] = {
      {"https://www.example.com/a/b?x=1#f", "https://www.example.com/a/b?x=1#f"},
      {"https://WWW.Example.COM/a", "https://www.example.com/a"},
      {"HTTP://a.com/", "http://a.com/"},
      {" http://a.com/ ", "http://a.com/"},
      {"https://u:p@a.com/", "https://u:p@a.com/"},
      {"http://example.com", "http://example.com/"},
      {"http://example.com?q", "http://example.com/?q"},
      {"http://example.com#", "http://example.com/#"},
      {"http://example.com/?", "http://example.com/?"},
      // Ports.
      {"http://a.com:8080/", "http://a.com:8080/"},
      {"http://a.com:0/", "http://a.com:0/"},
      {"https://a.com:443/x", "https://a.com/x"},
      {"ws://a.com:80/", "ws://a.com/"},
      {"wss://a.com:443/", "wss://a.com/"},
      {"ws://a.com:443/", "ws://a.com:443/"},
      {"http://a.com:0080/", "http://a.com/"},
      {"http://a.com:08080/", "http://a.com:8080/"},
      {"http://a.com:65536/", ""},
      {"http://a.com:/x", "http://a.com/x"},
      {"WSS://Chat.Example:00443/", "wss://chat.example/"},
      {"ws://a.com:00081/", "ws://a.com:81/"},
      {"http://a.com:8080:90/", ""},
      {"http://a.com:[80]/", ""},
      // Credentials: the last "@" ends them, the first ":" starts the password.
      {"http://u@p@a.com/", "http://u%40p@a.com/"},
      {"http://u:p:q@a.com/", "http://u:p%3Aq@a.com/"},
      {"http://@a.com/", "http://a.com/"},
      {"http://a@/x", ""},
      // Hosts that are numbers, or are checked by IDNA.
      {"http://1.2.3.4/", "http://1.2.3.4/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://a.0x10/", ""},
      {"http://a.1./", ""},
      {"http://1a/", "http://1a/"},
      {"http://a.com./", "http://a.com./"},
      {"https://xn--a.com/", ""},
      {"https://XN--tda.com/", "https://xn--tda.com/"},
      {"HTTP://1.2.3.4:80/", "http://1.2.3.4/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://[::1]:8080/a/./b", "http://[::1]:8080/a/b"},
      {"https://[2001:DB8::1]/", "https://[2001:db8::1]/"},
      {"http://[::1]x/", ""},
      {"http://A%2eCOM/", "http://a.com/"},
      {"https://B%C3%BCcher.example/..", "https://xn--bcher-kva.example/"},
      {"https://b\xc3\xbc"
       "cher.example/a/../b",
       "https://xn--bcher-kva.example/b"},
      // Segments that are dots, and ones that only look like them.
      {"http://a.com/x/../y", "http://a.com/y"},
      {"http://a.com/x/%2E/y", "http://a.com/x/y"},
      {"http://a.com/x/.%2e/y", "http://a.com/y"},
      {"http://a.com/x/.", "http://a.com/x/"},
      {"http://a.com/%2e", "http://a.com/"},
      {"http://a.com/%7Efoo/.hidden/..x/%2ex", "http://a.com/%7Efoo/.hidden/..x/%2ex"},
      {"http://a.com/..", "http://a.com/"},
      {"http://a.com/../..//x", "http://a.com//x"},
      {"http://a.com/a/..?q", "http://a.com/?q"},
      {"http://a.com/a/%2E%2e#f", "http://a.com/#f"},
      {"http://a.com/a/.%2E./...", "http://a.com/a/.%2E./..."},
      {"http://a.com/%2e/%2", "http://a.com/%2"},
      {"http://a.com/x/%2e%2e%2e", "http://a.com/x/%2e%2e%2e"},
      // Bytes each part encodes or reads otherwise, and ones it keeps.
      {"http://a.com/a b", "http://a.com/a%20b"},
      {"http://a.com/{x}", "http://a.com/%7Bx%7D"},
      {"http://a.com/a\\b", "http://a.com/a/b"},
      {"http://a.com/?q='", "http://a.com/?q=%27"},
      {"http://a.com/?{x}", "http://a.com/?{x}"},
      {"http://a.com/#`", "http://a.com/#%60"},
      {"http://a.com/#a#b", "http://a.com/#a#b"},
      {"http://a.com/a%2fb?%zz#%", "http://a.com/a%2fb?%zz#%"},
      {"http://a.com/\"q\"/<b>?\"<>'#\"<>`",
       "http://a.com/%22q%22/%3Cb%3E?%22%3C%3E%27#%22%3C%3E%60"},
      {"http://a.com/na\xc3\xafve?q=caf\xc3\xa9 cr\xc3\xa8me#x y`",
       "http://a.com/na%C3%AFve?q=caf%C3%A9%20cr%C3%A8me#x%20y%60"},
      {"http://a.com/\xff?\xfe", "http://a.com/%EF%BF%BD?%EF%BF%BD"},
      {"http://a.com/a\x01"
       "b?\x01#\x01",
       "http://a.com/a%01b?%01#"},
      {"http://a.com/a\tb?c\nd#e\rf", "http://a.com/ab?cd#ef"},
      {"http://a.com/x y/../z", "http://a.com/z"},
      {"http://a.com/\xe6\x97\xa5\xe6\x9c\xac/%2e%2E/a", "http://a.com/a"},
  };
  for (const auto& c : cases) expect_href(c.input, c.href);
  auto url = Url::parse("wss://Chat.Example:8443/room?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "wss");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->hostname(), "chat.example");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->pathname(), "/room");
  EXPECT_EQ(url->search(), "?x=1");
  EXPECT_EQ(url->hash(), "#top");
  EXPECT_EQ(url->origin(), "wss://chat.example:8443");
  auto bare = Url::parse("http://example.com#");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->query().has_value());
  ASSERT_TRUE(bare->fragment().has_value());
  EXPECT_EQ(*bare->fragment(), "");
}

// Relative inputs against a network base are read in one pass too: the base's parts are kept up
// to where the input starts, and a relative path is read against the base's path less its last
// segment. Inputs with a scheme, backslashes or an empty host are left to the full parse.
TEST(Url, RelativeInputsAgainstANetworkBase) {
  auto base = Url::parse("https://u:p@a.com:8080/x/y/z.html?q=1#f");
  ASSERT_TRUE(base);
  struct Case {
    std::string_view input, href;  // empty href: must fail
  } cases[] = {
      {"../notes", "https://u:p@a.com:8080/x/notes"},
      {"img/logo.png", "https://u:p@a.com:8080/x/y/img/logo.png"},
      {"./a/b/../c.js", "https://u:p@a.com:8080/x/y/a/c.js"},
      {"..", "https://u:p@a.com:8080/x/"},
      {"../../../../up", "https://u:p@a.com:8080/up"},
      {"c%20d/e f", "https://u:p@a.com:8080/x/y/c%20d/e%20f"},
      {"1x:y", "https://u:p@a.com:8080/x/y/1x:y"},
      {"/next/./home?x y", "https://u:p@a.com:8080/next/home?x%20y"},
      {"?page=3", "https://u:p@a.com:8080/x/y/z.html?page=3"},
      {"#top", "https://u:p@a.com:8080/x/y/z.html?q=1#top"},
      {" ", "https://u:p@a.com:8080/x/y/z.html?q=1"},
      {"//cdn.Example.com:443/x.js", "https://cdn.example.com/x.js"},
      {"//", ""},
      {"/\\x", "https://x/"},
      {"x:y", "x:y"},
      {"WSS://Chat.Example/./r", "wss://chat.example/r"},
      {"http:y", "http://y/"},
      {"https:y", "https://u:p@a.com:8080/x/y/y"},
  };
  for (const auto& c : cases) expect_href(c.input, c.href, &*base);
}

// IDNA answers are kept per thread; evicted or not, a label always gets the same answer.
TEST(Url, IdnaAnswersStayTheSame) {
  auto hrefs = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) {
      for (std::string host : {"b\xc3\xbc"
                               "cher" +
                                   std::to_string(i),
                               std::string("xn--a")}) {
        auto url = Url::parse("https://" + host + ".example/");
        out.push_back(url ? url->href() : "failure");
      }
    }
    return out;
  };
  auto first = hrefs();
  EXPECT_EQ(hrefs(), first);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(first[2 * i].rfind("https://xn--bcher" + std::to_string(i) + "-", 0), 0u)
        << first[2 * i];
    EXPECT_EQ(first[2 * i + 1], "failure");
  }
}

TEST(Url, TypedAccessors) {
  auto url = Url::parse("HTTPS://u:p@Example.COM:8443/a/../b?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->port_number(), 8443);
  EXPECT_TRUE(url->has_credentials());
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->pathname(), "/b");
  // An empty query and fragment are present but read as "" through search() and hash().
  EXPECT_EQ(url->query(), "");
  EXPECT_EQ(url->fragment(), "");
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->origin(), "https://example.com:8443");

  auto plain = Url::parse("https://example.com:443/");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->port_number());
  EXPECT_FALSE(plain->query());
  EXPECT_FALSE(plain->fragment());
  EXPECT_FALSE(plain->has_credentials());

  auto opaque = Url::parse("mailto:a@b");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_FALSE(opaque->is_special());
}

TEST(Url, SetHrefKeepsUrlOnFailure) {
  auto url = Url::parse("https://a/");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->set_href("not a url"));
  EXPECT_EQ(url->href(), "https://a/");
  EXPECT_TRUE(url->set_href("sc:x"));
  EXPECT_EQ(url->href(), "sc:x");
}

TEST(FormUrlencoded, Parse) {
  struct Case {
    std::string_view input;
    FormPairs pairs;
  } cases[] = {
      {"", {}},
      {"a=b&&c", {{"a", "b"}, {"c", ""}}},
      {"=x&y=", {{"", "x"}, {"y", ""}}},
      {"a+b=c%20d%2", {{"a b", "c d%2"}}},
      {"k=v=w", {{"k", "v=w"}}},
      {"%zz=%C3%BC%ff", {{"%zz", "\xc3\xbc\xef\xbf\xbd"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencoded_parse(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, Serialize) {
  EXPECT_EQ(form_urlencoded_byte_serialize("aZ09*-._ ~:@/+%\xc3\xbc"),
            "aZ09*-._+%7E%3A%40%2F%2B%25%C3%BC");
  EXPECT_EQ(form_urlencoded_serialize({{"a b", "c&d"}, {"", ""}, {"x", "="}}), "a+b=c%26d&=&x=%3D");
  EXPECT_EQ(form_urlencoded_serialize({}), "");
}

}  // namespace
}  // namespace qm::util
