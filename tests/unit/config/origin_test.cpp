#include "config/origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/permissions.h"
#include "platform/command_channel.h"
#include "util/url_origin.h"

namespace qm::config {
namespace {

TEST(BuildOrigins, AreTheAppSchemeAndTheServiceHost) {
  EXPECT_EQ(app_origin(), "qmapp://localhost");
  EXPECT_EQ(service_origin(), "https://localhost");
}

// What a page of a URL is to the permission table and the caller checks.
enum class Page { kUnread, kApp, kPrint, kService, kOther };

Page page_of(const char* url) {
  const PageContext page = page_context(url);
  if (!page.url) return Page::kUnread;
  EXPECT_EQ(page.local, is_local_page(*page.url)) << url;
  if (is_app_page(*page.url)) return Page::kApp;
  if (is_local_page(*page.url)) return Page::kPrint;
  if (is_service_page(*page.url)) return Page::kService;
  return Page::kOther;
}

// Every URL against the one parser, beside what the three splitters it replaces answered: the
// page-call origin (platform::url_origin, which did its own split), the page kind and the
// service rule of the permission table (config::split_page_url). Where an answer changed, `was`
// holds the old ones and `why` the reason; each change gives the answer the web view has. "-" is
// no origin.
TEST(UrlOrigins, OneParserForEveryOriginAndPageCheck) {
  struct Answers {
    std::string call;  // platform::url_origin: what the bridge's origin must equal
    Page page = Page::kUnread;
    bool service_rule = false;  // the remote rule "{service_origin}/*" matches
    bool operator==(const Answers&) const = default;
  };
  struct Case {
    const char* url;
    const char* origin;  // util::url_origin of the parsed URL
    Answers now;
    Answers was = {};  // the old answers where they differ; no call origin when they were the same
    const char* why = "";
  };
  using enum Page;
  const Case cases[] = {
      // The pages of this build and the local document host.
      {"qmapp://localhost/index.html", "qmapp://localhost", {"qmapp://localhost", kApp, false}},
      {"https://localhost/next/home", "https://localhost", {"https://localhost", kService, true}},
      {"http://127.0.0.1:39811/desktop/doc",
       "http://127.0.0.1:39811",
       {"http://127.0.0.1:39811", kOther, false}},
      // Upper case.
      {"QMAPP://LocalHost/x?y#z", "qmapp://localhost", {"qmapp://localhost", kApp, false}},
      {"HTTPS://LOCALHOST/next/home", "https://localhost", {"https://localhost", kService, true}},
      {"qmapp://LOCALHOST/index.html", "qmapp://localhost", {"qmapp://localhost", kApp, false}},
      // Ports: a default one, written or not, is no port.
      {"https://localhost:443/next/home",
       "https://localhost",
       {"https://localhost", kService, true}},
      {"https://localhost:0443/next/home",
       "https://localhost",
       {"https://localhost", kService, true},
       {"https://localhost:0443", kOther, false},
       "0443 is 443, the default port: the web view loads https://localhost/"},
      {"https://localhost:8443/next/home",
       "https://localhost:8443",
       {"https://localhost:8443", kOther, false}},
      {"http://127.0.0.1:80", "http://127.0.0.1", {"http://127.0.0.1", kOther, false}},
      {"http://localhost:443/", "http://localhost:443", {"http://localhost:443", kOther, false}},
      {"qmapp://localhost:443/", "qmapp://localhost:443", {"qmapp://localhost:443", kOther, false}},
      {"qmapp://localhost:8080/",
       "qmapp://localhost:8080",
       {"qmapp://localhost:8080", kOther, false}},
      {"ws://localhost:80/",
       "ws://localhost",
       {"ws://localhost", kOther, false},
       {"ws://localhost:80", kOther, false},
       "80 is the default port of ws, as of http"},
      // Credentials.
      {"https://user:pw@localhost/next/home",
       "https://localhost",
       {"https://localhost", kOther, true}},
      {"https://@localhost/next/home",
       "https://localhost",
       {"https://localhost", kService, true},
       {"https://localhost", kOther, true},
       "an empty user name is no credential; the web view writes https://localhost/"},
      {"https://localhost:443@evil.example/",
       "https://evil.example",
       {"https://evil.example", kOther, false}},
      {"qmapp://u@localhost/", "qmapp://localhost", {"qmapp://localhost", kOther, false}},
      // Hosts: the www. form, trailing dots, IPv6 and IPv4, percent-encoding, IDNA.
      {"https://www.localhost/next/home",
       "https://www.localhost",
       {"https://www.localhost", kService, false}},
      {"https://WWW.LocalHost/next/home",
       "https://www.localhost",
       {"https://www.localhost", kService, false}},
      {"https://localhost./next/home", "https://localhost.", {"https://localhost.", kOther, false}},
      {"qmapp://localhost./index.html",
       "qmapp://localhost.",
       {"qmapp://localhost.", kOther, false}},
      {"https://[::1]:9000/", "https://[::1]:9000", {"https://[::1]:9000", kOther, false}},
      {"http://[0:0::1]/",
       "http://[::1]",
       {"http://[::1]", kOther, false},
       {"http://[0:0::1]", kOther, false},
       "IPv6 hosts compare in their shortest form"},
      {"https://%6cocalhost/next/home",
       "https://localhost",
       {"https://localhost", kService, true},
       {"https://%6cocalhost", kOther, false},
       "the host of an http(s) URL is percent-decoded: this is localhost"},
      {"qmapp://%6cocalhost/index.html",
       "qmapp://%6cocalhost",
       {"qmapp://%6cocalhost", kOther, false}},
      {"https://0x7f.1/",
       "https://127.0.0.1",
       {"https://127.0.0.1", kOther, false},
       {"https://0x7f.1", kOther, false},
       "IPv4 hosts compare in dotted decimal"},
      {"https://xn--mnchen-3ya.example/",
       "https://xn--mnchen-3ya.example",
       {"https://xn--mnchen-3ya.example", kOther, false}},
      {"https://m\xc3\xbcnchen.example/",
       "https://xn--mnchen-3ya.example",
       {"https://xn--mnchen-3ya.example", kOther, false},
       {"https://m\xc3\xbcnchen.example", kOther, false},
       "domains compare in their IDNA (punycode) form"},
      // Backslashes.
      {"https://localhost\\next\\home",
       "https://localhost",
       {"https://localhost", kService, true},
       {"https://localhost", kOther, false},
       "http(s) reads \\ as /; the old split took it all for the host"},
      {"https:\\\\localhost/next/home",
       "https://localhost",
       {"-", kService, true},
       {"-", kOther, false},
       "repaired to https://localhost/next/home, as the web view does; a call needs it written "
       "out"},
      {"https://evil.example\\@localhost/",
       "https://evil.example",
       {"https://evil.example", kOther, false},
       {"https://evil.example", kOther, true},
       "the host is evil.example; the old split read the @ in the path as credentials, so the "
       "service rule matched"},
      {"qmapp://evil\\@localhost/",
       "qmapp://localhost",
       {"qmapp://localhost", kOther, false},
       {"qmapp://evil", kOther, false},
       "other schemes keep \\ in the authority: evil\\ is a user name, localhost the host"},
      // Missing path.
      {"https://localhost", "https://localhost", {"https://localhost", kService, true}},
      {"qmapp://localhost", "qmapp://localhost", {"qmapp://localhost", kApp, false}},
      {"https://localhost?q", "https://localhost", {"https://localhost", kService, true}},
      // The app scheme and the print protocol on other hosts or none.
      {"qmapp://other/index.html", "qmapp://other", {"qmapp://other", kOther, false}},
      {"qmapp:///index.html", "-", {"-", kOther, false}},
      {"qmapp:index.html", "-", {"-", kOther, false}},
      {"qmprint://localhost/3.pdf", "qmprint://localhost", {"qmprint://localhost", kPrint, false}},
      {"qmprint://other/3.pdf", "qmprint://other", {"qmprint://other", kOther, false}},
      // URLs without an origin of their own.
      {"file:///etc/passwd", "-", {"-", kOther, false}},
      {"file://localhost/etc/passwd", "-", {"-", kOther, false}},
      {"blob:https://localhost/6f1d4b2e", "https://localhost", {"-", kOther, false}},
      {"blob:qmapp://localhost/6f1d4b2e", "-", {"-", kOther, false}},
      {"blob://localhost/uuid", "-", {"-", kOther, false}},
      {"data:text/html,hi", "-", {"-", kOther, false}},
      {"about:blank", "-", {"-", kOther, false}},
      {"javascript:alert(1)", "-", {"-", kOther, false}},
      {"mailto:a@localhost", "-", {"-", kOther, false}},
      // Empty and garbage.
      {"", "-", {"-", kUnread, false}},
      {"not a url", "-", {"-", kUnread, false}},
      {"https://", "-", {"-", kUnread, false}, {"-", kOther, false}, "no host, so no URL"},
      {"https:///nohost", "https://nohost", {"-", kOther, false}},
      {"https:localhost/next/home",
       "https://localhost",
       {"-", kService, true},
       {"-", kOther, false},
       "repaired to https://localhost/next/home, as the web view does; a call needs it written "
       "out"},
      {"https://host:12x/", "-", {"-", kUnread, false}},
      {"1http://x/", "-", {"-", kUnread, false}},
      {"http://[::1/",
       "-",
       {"-", kUnread, false},
       {"http://[::1", kUnread, false},
       "no URL; the old origin answered half a host"},
      {" https://localhost/next/home",
       "https://localhost",
       {"-", kService, true},
       {"-", kUnread, false},
       "the parser drops leading spaces, as the web view does; a call needs it written out"},
      {"https://local\thost/next/home",
       "https://localhost",
       {"https://localhost", kService, true},
       {"https://local\thost", kOther, false},
       "URLs lose their tabs and line breaks; the old origin kept the tab in the host"},
      {"https://localhost/a/../next/home",
       "https://localhost",
       {"https://localhost", kService, true}},
      {"https://evil.example/https://localhost/",
       "https://evil.example",
       {"https://evil.example", kOther, false}},
      {"https://localhost.evil.example/",
       "https://localhost.evil.example",
       {"https://localhost.evil.example", kOther, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = util::Url::parse(c.url);
    const auto origin = url ? util::url_origin(*url) : std::nullopt;
    EXPECT_EQ(origin.value_or("-"), c.origin);
    EXPECT_EQ(platform::url_origin(c.url).value_or("-"), c.now.call);
    EXPECT_EQ(page_of(c.url), c.now.page);
    EXPECT_EQ(url && url_pattern_matches(service_origin() + "/*", *url), c.now.service_rule);
    if (!c.was.call.empty()) {
      EXPECT_NE(c.was, c.now) << "an unchanged answer is written once";
      EXPECT_STRNE(c.why, "") << "a changed answer needs its reason";
    }
  }
}

}  // namespace
}  // namespace qm::config
