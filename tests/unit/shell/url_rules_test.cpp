/*
 * Fixes which addresses open inside the app, which go outside and which are refused, and how
 * links, tags and paths become routes under /next. Each test runs a table of inputs with the
 * wanted result, where nullopt means that no route is given. Functions that take a Url get parsed
 * input, while route_from_link gets the raw text, because parsing would already have resolved dot
 * segments and dropped tabs. The tests share no state; they depend on the build's host names,
 * which SetUp checks before each one.
 */
#include "shell/windows/url_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "build_settings.h"

namespace qm::shell {
namespace {

using util::Url;

// The tables below spell out the hosts of test builds.
class UrlRules : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a build with other hosts gives
  // one clear failure instead of a wrong result in row after row.
  void SetUp() override {
    ASSERT_STREQ(build::kServiceHost, "localhost");
    ASSERT_STREQ(build::kMailHost, "mail.localhost");
    ASSERT_STREQ(build::kOfficeHost, "office.localhost");
    ASSERT_STREQ(build::kDocsHost, "docs.localhost");
    ASSERT_STREQ(build::kVideoEmbedHost, "video.localhost");
  }
};

// ASSERT cannot be used in a function that returns a value, so a bad address is recorded as a
// failure and a harmless placeholder goes back, which lets the remaining rows run.
Url parse(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : *Url::parse("about:invalid");
}

TEST_F(UrlRules, ClassifyUrl) {
  struct Case {
    std::string_view url;
    // Failing the in-app test does not mean the same for each scheme. A foreign https page is
    // External, but a blob address is judged by the origin inside it and is Blocked when that is
    // not the app's own, port and scheme included. Of the about pages only blank and srcdoc pass,
    // and "about:blank/x" shows that the whole path is compared.
    UrlClass want;
  } cases[] = {
      {"https://localhost/next/home", UrlClass::InApp},
      {"https://LOCALHOST:443/next/home", UrlClass::InApp},
      {"https://www.localhost/x", UrlClass::InApp},
      {"https://localhost:8443/next/home", UrlClass::External},
      {"https://user@localhost/next/home", UrlClass::External},
      {"https://:pw@localhost/next/home", UrlClass::External},
      {"https://localhost./next/home", UrlClass::External},
      {"https://evil.com/next/home", UrlClass::External},
      // The http and https app-host forms are not the app origin.
      {"http://localhost", UrlClass::External},
      {"http://localhost/next/home", UrlClass::External},
      {"tel:123", UrlClass::External},
      {"mailto:a", UrlClass::External},
      {"ftp://x", UrlClass::Blocked},
      {"javascript:x", UrlClass::Blocked},
      {"file:///etc/passwd", UrlClass::Blocked},
      {"data:text/html,x", UrlClass::Blocked},
      {"about:blank", UrlClass::InApp},
      {"about:srcdoc", UrlClass::InApp},
      {"about:config", UrlClass::Blocked},
      {"about:blank/x", UrlClass::Blocked},
      {"blob:https://localhost/6f1d4b2e", UrlClass::InApp},
      {"blob:https://evil.com/6f1d4b2e", UrlClass::Blocked},
      {"blob:https://localhost:8443/6f1d4b2e", UrlClass::Blocked},
      {"blob:http://localhost/6f1d4b2e", UrlClass::Blocked},
      {"blob:nothing", UrlClass::Blocked},
      {"https://mail.localhost/inbox", UrlClass::InApp},
      {"https://mail.localhost:444/inbox", UrlClass::External},
      {"https://u:p@mail.localhost/inbox", UrlClass::External},
      {"https://docs.localhost/docs/x", UrlClass::InApp},
      {"https://docs.localhost/other", UrlClass::External},
      {"https://docs.localhost/docs", UrlClass::External},
      {"https://office.localhost/cool/x", UrlClass::InApp},
      {"https://office.localhost/web-apps/", UrlClass::InApp},
      {"https://office.localhost:8443/cool/x", UrlClass::External},
      {"https://video.localhost/embed/abc", UrlClass::InApp},
      {"https://video.localhost/embed", UrlClass::External},
      {"https://video.localhost/watch/abc", UrlClass::External},
      {"qmapp://localhost/index.html", UrlClass::InApp},
      {"qmapp://localhost.evil/index.html", UrlClass::Blocked},
      {"qmapp:/index.html", UrlClass::Blocked},
      {"QMAPP://localhost/", UrlClass::InApp},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_url(parse(c.url)), c.want) << c.url;
}

TEST_F(UrlRules, RouteFromLink) {
  // The part after "//" counts as the first segment, so a to i make nine and are refused, while a
  // to h make eight and pass.
  const std::string nine = "quillmark://a/b/c/d/e/f/g/h/i";
  const std::string eight = "quillmark://a/b/c/d/e/f/g/h";
  // The query has the same limit of eight, counted in pairs.
  const std::string nine_pairs = "quillmark://a?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9";
  const std::string eight_pairs = "quillmark://a?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8";
  // The text before the padding has 25 characters, so the link comes to 2049 bytes.
  const std::string long_link = "quillmark://mail/inbox?x=" + std::string(2049 - 25, 'a');
  // Here the fixed part has 16 characters, which gives 8192 bytes, the longest mailto link that is
  // taken. One more letter and it is refused.
  const std::string long_mailto = "mailto:a@b?body=" + std::string(8192 - 16, 'a');
  const std::string too_long_mailto = long_mailto + "a";
  struct Case {
    std::string link;
    // A mailto link becomes a single query value, encoded once more after parsing. In "mailto:a
    // b@c?subject=hi there" the parser writes the space in the query as "%20", whose percent sign
    // then becomes "%25", hence "hi%2520there"; the space before "@" is still a plain one and
    // becomes "+". Control characters such as a tab are refused, not removed.
    std::optional<std::string> want;
  } cases[] = {
      {"quillmark:compose", "/next/notes?new=1"},
      {"quillmark://compose", "/next/notes?new=1"},
      {"quillmark://compose?x=1#f", "/next/notes?new=1"},
      {"quillmark://mail/inbox", "/next/mail/inbox"},
      {"quillmark:mail/inbox", "/next/mail/inbox"},
      {"quillmark:///mail//inbox/", "/next/mail/inbox"},
      {"QuillMark://mail/Inbox_2.x~y#frag", "/next/mail/Inbox_2.x~y"},
      {"quillmark:", "/next/home"},
      {"quillmark:?x=1", "/next/home"},
      {nine, std::nullopt},
      {eight, "/next/a/b/c/d/e/f/g/h"},
      {"quillmark://Mail", std::nullopt},
      {"quillmark://1x", std::nullopt},
      {"quillmark://m/" + std::string(129, 'a'), std::nullopt},
      {"quillmark://m/" + std::string(128, 'a'), "/next/m/" + std::string(128, 'a')},
      {"quillmark://" + std::string(33, 'a'), std::nullopt},
      {"quillmark://mail/a%20b", std::nullopt},
      {"quillmark://a/b?x=1&y=a~b", "/next/a/b?x=1&y=a%7Eb"},
      {"quillmark://a?v=x:y@z", "/next/a?v=x%3Ay%40z"},
      {"quillmark://a?k=a+b", std::nullopt},
      {"quillmark://a?=1", std::nullopt},
      {"quillmark://a?k=" + std::string(257, 'v'), std::nullopt},
      {"quillmark://a?" + std::string(33, 'k') + "=1", std::nullopt},
      {"quillmark://a?", "/next/a"},
      {"quillmark://a?&&", "/next/a"},
      {"quillmark://a?flag", "/next/a?flag="},
      {nine_pairs, std::nullopt},
      {eight_pairs, "/next/a?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8"},
      {"quillmark://a/%2Fb", std::nullopt},
      {"quillmark://a/%2fb", std::nullopt},
      {"quillmark://a?x=%2E", std::nullopt},
      {"quillmark://a#%2e", std::nullopt},
      {"quillmark://a/b%5Cc", std::nullopt},
      {"quillmark://a\\b", std::nullopt},
      {"quillmark://a/../b", std::nullopt},
      {"quillmark://user@mail", std::nullopt},
      {"quillmark://:pw@mail", std::nullopt},
      {"quillmark://mail:8080", std::nullopt},
      {"https://localhost/next", "/next/home"},
      {"https://localhost/next/mail/inbox?id=7#x", "/next/mail/inbox?id=7"},
      {"https://www.localhost/next/mail", "/next/mail"},
      {"https://localhost:443/next/mail", "/next/mail"},
      {"https://localhost:8443/next/mail", std::nullopt},
      {"https://localhost/other", std::nullopt},
      {"https://localhost/", std::nullopt},
      {"https://evil.com/next/mail", std::nullopt},
      {"http://localhost/next/mail", std::nullopt},
      {"qmapp://localhost/next/mail", std::nullopt},
      {"https://localhost/n/98-41-234567", "/next/n/98-41-234567"},
      {"https://localhost/n/98-41-234567?x=%zz", "/next/n/98-41-234567"},
      {"MAILTO:x@y", "/next/mail?mailto=mailto%3Ax%40y"},
      {"mailto:a b@c?subject=hi there",
       "/next/mail?mailto=mailto%3Aa+b%40c%3Fsubject%3Dhi%2520there"},
      {"mailto:x@y\t", std::nullopt},
      {"mailto:x\xc2\x85@y", std::nullopt},
      {"mailto:x\xc3\xa9@y", "/next/mail?mailto=mailto%3Ax%25C3%25A9%40y"},
      {"mailto:", "/next/mail?mailto=mailto%3A"},
      {long_mailto, "/next/mail?mailto=mailto%3Aa%40b%3Fbody%3D" + std::string(8192 - 16, 'a')},
      {too_long_mailto, std::nullopt},
      {long_link, std::nullopt},
      {"quillmark://mail/\xc3\xa9", std::nullopt},
      {" mailto:x@y", std::nullopt},
      {"ftp://localhost/next/mail", std::nullopt},
      {"not a link", std::nullopt},
      {"", std::nullopt},
  };
  // The prefix lengths above are counted by hand. If one of them changed, the rows at the limit
  // would test another length without notice, so the totals are checked first.
  ASSERT_EQ(long_link.size(), 2049u);
  ASSERT_EQ(long_mailto.size(), 8192u);
  // The numbered links take another way than the rest: "/n/98-41-234567?x=%zz" loses its whole
  // query, so a malformed escape there does no harm.
  for (const auto& c : cases) EXPECT_EQ(route_from_link(c.link), c.want) << c.link;
}

// Dot segments are resolved on the link as written, and a route never leaves its section: the
// parser alone would read "mail/../../signout" as "mail/signout".
TEST_F(UrlRules, RouteFromLinkResolvesDotSegmentsInsideTheSection) {
  // Segments are walked from left to right, and "%2e" counts as a dot in either letter case. For
  // "mail/inbox/../sent" the ".." removes inbox and leaves "mail/sent". For "mail/../signout" it
  // would remove mail, the section itself, so the link is refused even though the result would
  // look like a normal route. Web links follow the same rule: "/x/../next/mail" is refused
  // although it would end in a valid place.
  struct Case {
    std::string link;
    std::optional<std::string> want;
  } cases[] = {
      {"quillmark://mail/../../signout", std::nullopt},
      {"quillmark://mail/%2e%2e/%2E%2E/signout", std::nullopt},
      {"quillmark://mail/.%2e/signout", std::nullopt},
      {"quillmark://mail/%2e./signout", std::nullopt},
      {"quillmark://mail/..", std::nullopt},
      {"quillmark:///mail/../signout", std::nullopt},
      {"quillmark:////mail/../signout", std::nullopt},
      {"quillmark:mail/../signout", std::nullopt},
      {"quillmark://./signout", std::nullopt},
      {"quillmark://../signout", std::nullopt},
      {"quillmark://%2e%2e/signout", std::nullopt},
      {"quillmark://mail/inbox/../sent", "/next/mail/sent"},
      {"quillmark://mail/inbox/%2E%2e?id=2", "/next/mail?id=2"},
      {"quillmark://mail/./inbox/%2e/", "/next/mail/inbox"},
      {"quillmark:///mail/inbox/..", "/next/mail"},
      // Dots that are no dot segment stay refused, as in the query and fragment.
      {"quillmark://mail/a..b", std::nullopt},
      {"quillmark://mail/.../x", std::nullopt},
      {"quillmark://mail/a%2eb", std::nullopt},
      {"quillmark://mail?x=..", std::nullopt},
      // Tabs and line breaks, which the parser drops, cannot hide a dot segment.
      {"quillmark://mail/.\t./.\n./signout", std::nullopt},
      {"quillmark://mail/inbox\r", std::nullopt},
      {"https://localhost/next/mail/../signout", std::nullopt},
      {"https://localhost/next/../signout", std::nullopt},
      {"https://localhost/next/mail/..", std::nullopt},
      {"https://localhost/x/../next/mail", std::nullopt},
      {"https://localhost/x/../n/98-41-234567", std::nullopt},
      {"https://localhost/next/mail/inbox/../sent", "/next/mail/sent"},
      {"https://localhost/next/mail/%2e/inbox", "/next/mail/inbox"},
  };
  for (const auto& c : cases) EXPECT_EQ(route_from_link(c.link), c.want) << c.link;
  // A bare path gets the same treatment as a link: leaving the section is refused, while going up
  // inside it, as in the next line, is resolved.
  EXPECT_EQ(route_from_app_path("/next/mail/../../signout"), std::nullopt);
  EXPECT_EQ(route_from_app_path("/next/mail/x/../inbox"), "/next/mail/inbox");
}

TEST_F(UrlRules, ZorvNumberRoute) {
  // The number needs 6 to 15 digits: 12345 is too short, 123456789012345 just fits and one digit
  // more is refused. The row with a dash between each of its 13 digits is refused as well, so the
  // digits are not the only thing limited. Empty segments are skipped, but a further segment after
  // the number is not accepted. The text goes into the route as written, with its dots, dashes and
  // letter case.
  struct Case {
    std::string_view url;
    std::optional<std::string> want;
  } cases[] = {
      {"https://localhost/n/98-41-234567", "/next/n/98-41-234567"},
      {"https://localhost//n//123456/", "/next/n/123456"},
      {"https://localhost/n/QM.123456qm", "/next/n/QM.123456qm"},
      {"https://localhost/n/12345", std::nullopt},
      {"https://localhost/n/1234567890123456", std::nullopt},
      {"https://localhost/n/123456789012345", "/next/n/123456789012345"},
      {"https://localhost/n/1-2-3-4-5-6-7-8-9-0-1-2-3", std::nullopt},
      {"https://localhost/n/123456x", std::nullopt},
      {"https://localhost/n/123456/more", std::nullopt},
      {"https://localhost/p/123456", std::nullopt},
      {"https://localhost:8443/n/123456", std::nullopt},
      {"https://evil.com/n/123456", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zorv_number_route(parse(c.url)), c.want) << c.url;
}

TEST_F(UrlRules, ServicePathsAndSchemes) {
  // Two separate questions share the table. The first is true for pages of the service that lie
  // outside the app: the prefix has to end at a slash, so "/nextx/home" is outside, and
  // "/next/api/v1" is outside although "/next/api" is not. Another host, port or scheme gives
  // false, as the page is not the service's at all. The second looks at the scheme alone, whatever
  // the host or path.
  struct Case {
    std::string_view url;
    bool non_app_path;
    bool external_allowed;
  } cases[] = {
      {"https://localhost/next", false, true},
      {"https://localhost/", true, true},
      {"https://localhost/support", true, true},
      {"https://localhost/nextx/home", true, true},
      {"https://localhost/next/", false, true},
      {"https://localhost/next/abc", false, true},
      {"https://localhost/next/api", false, true},
      {"https://localhost/next/api/v1", true, true},
      {"https://localhost/next/home", false, true},
      {"https://evil.com/support", false, true},
      {"https://localhost:8443/support", false, true},
      {"http://localhost/support", false, true},
      {"tel:1", false, true},
      {"mailto:a", false, true},
      {"ftp://x/", false, false},
      {"javascript:x", false, false},
      {"file:///x", false, false},
  };
  for (const auto& c : cases) {
    Url url = parse(c.url);
    EXPECT_EQ(is_service_non_app_path(url), c.non_app_path) << c.url;
    EXPECT_EQ(external_scheme_allowed(url), c.external_allowed) << c.url;
  }
}

TEST_F(UrlRules, RouteFromAppPathAndTag) {
  EXPECT_EQ(route_from_app_path("/next/mail/inbox?id=3"), "/next/mail/inbox?id=3");
  EXPECT_EQ(route_from_app_path("/next/"), "/next/home");
  EXPECT_EQ(route_from_app_path("/next"), std::nullopt);
  EXPECT_EQ(route_from_app_path("/other/x"), std::nullopt);
  EXPECT_EQ(route_from_app_path("/next/../x"), std::nullopt);
  EXPECT_EQ(route_from_app_path("/next/@evil.com/"), std::nullopt);

  // What follows "chat:" must be one plain segment, so an empty one, ".." or one with a slash
  // gives no route. The mail tags are compared whole and with their letter case, which is why
  // "mailbox" does not pass for "mail".
  struct Case {
    std::string_view tag;
    std::optional<std::string> want;
  } cases[] = {
      {"chat:room-1", "/next/chat/room-1"},
      {"chat:..", std::nullopt},
      {"chat:", std::nullopt},
      {"chat:a/b", std::nullopt},
      {"mail", "/next/mail"},
      {"mail-poll", "/next/mail"},
      {"mailbox", std::nullopt},
      {"Mail", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(route_from_tag(c.tag), c.want) << c.tag;
}

TEST_F(UrlRules, SigninRoute) {
  // There is no refusal here: a path that cannot be used falls back to "/home". A usable one
  // starts with a single slash and is encoded as a whole. In "/next/mail?id=1&a=b" the "&" becomes
  // "%26", so that "a=b" stays part of the target and does not become a parameter of the sign-in
  // page.
  struct Case {
    std::string_view path, want;
  } cases[] = {
      {"", "/next/signin?next=%2Fhome"},
      {"home", "/next/signin?next=%2Fhome"},
      {"//evil", "/next/signin?next=%2Fhome"},
      {"/next/x", "/next/signin?next=%2Fnext%2Fx"},
      {"/", "/next/signin?next=%2F"},
      {"/next/mail?id=1&a=b", "/next/signin?next=%2Fnext%2Fmail%3Fid%3D1%26a%3Db"},
      // Forms that browsers read as "//evil" stay on the service too.
      {"/\\evil", "/next/signin?next=%2Fhome"},
      {"/\t/evil", "/next/signin?next=%2Fhome"},
      {"/\n/evil", "/next/signin?next=%2Fhome"},
  };
  for (const auto& c : cases) EXPECT_EQ(signin_route(c.path), c.want) << c.path;
}

TEST_F(UrlRules, OpenSigninNavigatesMainWindow) {
  // Stands in for the main window and keeps the routes in order, so the comparison below also
  // catches a second navigation.
  struct Recorder : MainNavigator {
    std::vector<std::string> routes;
    void navigate_main(const std::string& route) override { routes.push_back(route); }
  } main;
  open_signin(main);
  EXPECT_EQ(main.routes, std::vector<std::string>{"/next/signin?next=%2Fhome"});
}

TEST_F(UrlRules, PathPrefixesAndUrlStrings) {
  // Matching minds the letter case and includes the closing slash, so "/docs" does not match
  // "/docs/". An empty list of prefixes matches nothing.
  constexpr std::array<std::string_view, 2> prefixes = {"/docs/", "/cool/"};
  EXPECT_TRUE(path_has_any_prefix(parse("https://h/cool/x"), prefixes));
  EXPECT_FALSE(path_has_any_prefix(parse("https://h/Cool/x"), prefixes));
  EXPECT_FALSE(path_has_any_prefix(parse("https://h/docs"), prefixes));
  EXPECT_FALSE(path_has_any_prefix(parse("https://h/docs/x"), {}));

  // The strings come from the parsed form: scheme and host in small letters, the default port gone
  // and "./" resolved. The link without "//" has nothing to normalise and comes back as it was.
  const std::vector<Url> urls = {parse("HTTPS://A.com:443/./x"), parse("quillmark:compose")};
  EXPECT_EQ(url_strings(urls), (std::vector<std::string>{"https://a.com/x", "quillmark:compose"}));
}

}  // namespace
}  // namespace qm::shell
