/*
 * Checks the cleaning of navigation URLs, which replaces redirect wrappers by their destination
 * and drops tracking parameters from the query. Most tests go through cleaned(), which parses the
 * input, cleans it and gives the result as text. Unwrapping comes before the removal of
 * parameters, so a tracker inside a wrapped destination goes too, and a wrapper whose destination
 * is refused is itself cleaned like an ordinary URL. The last two tests call the name and host
 * comparisons directly.
 */
#include "shields/cleaning/clean_url.h"

#include <gtest/gtest.h>

#include <string>

#include "shields/cleaning/redirect_wrappers.h"
#include "shields/cleaning/tracking_params.h"

namespace qm::shields {
namespace {

// The cleaned URL's text, or "" when cleaning answers none.
std::string cleaned(const std::string& input) {
  const auto url = util::Url::parse(input);
  // A distinct text keeps a mistyped input from passing as a URL that needed no change.
  if (!url) return "(not a URL)";
  const auto out = clean_navigation_url(*url, nullptr);
  return out ? out->href() : "";
}

struct Case {
  const char* name;
  const char* input;
  const char* expected;  // "" when nothing changes
};

TEST(CleanNavigationUrl, UnwrapsRedirectPages) {
  const Case cases[] = {
      {"search redirect, inner utm_ removed",
       "https://www.google.com/url?q=https%3A%2F%2Fexample.com%2Fa%3Futm_source%3Dx%26k%3D1",
       "https://example.com/a?k=1"},
      {"a search phrase in q, the URL in url",
       "https://www.google.com/url?q=cats+and+dogs&url=http%3A%2F%2Fexample.org%2F",
       "http://example.org/"},
      {"link shim", "https://l.facebook.com/l.php?u=https%3A%2F%2Fexample.com%2F&h=AT0",
       "https://example.com/"},
      {"mobile link shim", "https://lm.facebook.com/l.php?u=https%3A%2F%2Fexample.com%2Fm",
       "https://example.com/m"},
      {"photo network", "https://l.instagram.com/?u=https%3A%2F%2Fexample.com%2Fp&e=1",
       "https://example.com/p"},
      {"discussion site", "https://out.reddit.com/t3_x?url=https%3A%2F%2Fexample.com%2Fr",
       "https://example.com/r"},
      {"video site", "https://www.youtube.com/redirect?event=v&q=https%3A%2F%2Fexample.com%2Fv",
       "https://example.com/v"},
      {"team chat", "https://slack-redir.net/link?url=https%3A%2F%2Fexample.com%2Fs",
       "https://example.com/s"},
      {"game community", "https://steamcommunity.com/linkfilter/?url=https://example.com/g",
       "https://example.com/g"},
      {"blog platform", "https://t.umblr.com/redirect?z=https%3A%2F%2Fexample.com%2Ft",
       "https://example.com/t"},
      {"exit-link service", "https://exit.sc/?url=https%3A%2F%2Fexample.com%2Fe",
       "https://example.com/e"},
      {"professional network",
       "https://www.linkedin.com/redir/redirect?url=https%3A%2F%2Fexample.com%2Fl",
       "https://example.com/l"},
      {"affiliate deep link",
       "https://click.linksynergy.com/deeplink?id=1&murl=https%3A%2F%2Fshop.example%2Fd",
       "https://shop.example/d"},
      {"comment hosting", "https://disq.us/url?url=https%3A%2F%2Fexample.com%2Fc%3Ax",
       "https://example.com/c:x"},
      {"referrer hider: the decoded query, + kept",
       "https://href.li/?https%3A%2F%2Fexample.com%2Fa+b", "https://example.com/a+b"},
      {"referrer hider: a plain query", "https://href.li/?https://example.com/x",
       "https://example.com/x"},
      {"nested wrappers unwrap in one call",
       "https://www.google.com/url?q=https%3A%2F%2Fl.facebook.com%2Fl.php%3Fu%3Dhttps%253A%252F%"
       "252Fexample.com%252Fdeep",
       "https://example.com/deep"},
      {"a subdomain of a row's host", "https://news.google.com/url?q=https://example.com/n",
       "https://example.com/n"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleaned(c.input), c.expected) << c.name;
}

// Only the first row changes. Its javascript destination is refused, but removing gclid writes the
// query anew, which turns the colon and brackets into %3A, %28 and %29. The ftp row is refused as
// well and has no tracker, so nothing is left to do.
TEST(CleanNavigationUrl, LeavesWhatIsNoRedirect) {
  const Case cases[] = {
      {"javascript destination, wrapper cleaned instead",
       "https://www.google.com/url?q=javascript:alert(1)&gclid=5",
       "https://www.google.com/url?q=javascript%3Aalert%281%29"},
      {"ftp destination", "https://www.google.com/url?q=ftp://example.com/", ""},
      {"a host that only ends with the row's host",
       "https://notgoogle.com/url?q=https://a.example/", ""},
      {"path prefix is case-sensitive", "https://www.google.com/URL?q=https://a.example/", ""},
      {"parameter name is case-sensitive", "https://www.google.com/url?Q=https://a.example/", ""},
      {"no query", "https://www.google.com/url", ""},
      {"referrer hider without query", "https://href.li/", ""},
      {"destination not a URL", "https://out.reddit.com/?url=not%20a%20url", ""},
      {"a clean URL", "https://example.com/path?a=1#utm_source=x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleaned(c.input), c.expected) << c.name;
}

// A query is written anew only when a pair is removed. So a%20b keeps its spelling in a URL
// without trackers but becomes a+b once srsltid is dropped beside it.
TEST(CleanNavigationUrl, RemovesTrackingParameters) {
  const Case cases[] = {
      {"the middle of three pairs", "https://example.com/?a=1&fbclid=abc&b=2",
       "https://example.com/?a=1&b=2"},
      {"only trackers: the ? goes", "https://example.com/p?utm_source=x&gclid=y#top",
       "https://example.com/p#top"},
      {"names compared lower-cased", "https://example.com/?FBCLID=1&UTM_Medium=2&k=v",
       "https://example.com/?k=v"},
      {"\"utm\" without the underscore stays", "https://example.com/?utm=1", ""},
      {"no tracker keeps its exact encoding", "https://example.com/?q=a%20b&x=%7e", ""},
      {"remaining pairs are re-encoded", "https://example.com/?q=a%20b&srsltid=z",
       "https://example.com/?q=a+b"},
      {"the fragment is never touched", "https://example.com/?mc_eid=1#fbclid=2",
       "https://example.com/#fbclid=2"},
      {"an already cleaned URL", "https://example.com/?a=1&b=2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleaned(c.input), c.expected) << c.name;
}

TEST(CleanNavigationUrl, StopsUnwrappingAfterEightLevels) {
  // Ten wrappers around the destination: eight are unwrapped, the rest goes on as it is.
  std::string url = "https://example.com/end";
  // Each round puts the URL so far, unencoded, behind the question mark, so the text does not grow
  // through repeated escaping.
  for (int i = 0; i < 10; ++i) url = "https://href.li/?" + url;
  std::string expected = "https://example.com/end";
  // Ten wrappers less eight leaves two.
  for (int i = 0; i < 2; ++i) expected = "https://href.li/?" + expected;
  EXPECT_EQ(cleaned(url), expected);
}

// The padding alone is as long as the limit, so the whole URL exceeds it and keeps its fbclid.
// With the padding cut to 1000 bytes the same URL is cleaned, so the length is what makes the
// difference.
TEST(CleanNavigationUrl, LeavesVeryLongUrlsAlone) {
  const std::string pad(kMaxCleanedUrlBytes, 'a');
  EXPECT_EQ(cleaned("https://example.com/?fbclid=1&p=" + pad), "");
  EXPECT_EQ(cleaned("https://example.com/?fbclid=1&p=" + pad.substr(0, 1000)),
            "https://example.com/?p=" + pad.substr(0, 1000));
}

// Neither of these URLs has a host, so even a known tracker name stays in the query.
TEST(CleanNavigationUrl, NeedsAHost) {
  EXPECT_EQ(cleaned("file:///tmp/a?fbclid=1"), "");
  EXPECT_EQ(cleaned("mailto:a@example.com?fbclid=1"), "");
}

TEST(KeepQueryParam, DropsEveryTrackerName) {
  // Walks the table itself, so a name added to it is checked without a new row here.
  for (std::string_view name : kTrackingParams) {
    EXPECT_FALSE(keep_query_param(name)) << name;
  }
  // Names starting with utm_ are dropped whatever follows, even nothing. The other trackers must
  // match in full, so fbclid_x and xfbclid are kept. Upper and lower case make no difference.
  const struct {
    const char* name;
    bool keep;
  } cases[] = {{"utm_", false}, {"UTM_CONTENT", false}, {"Gclid", false}, {"utm", true},
               {"q", true},     {"fbclid_x", true},     {"", true},       {"xfbclid", true}};
  for (const auto& c : cases) EXPECT_EQ(keep_query_param(c.name), c.keep) << c.name;
}

// A longer host matches only if a dot stands right before the row's text: in notgoogle.com that
// place holds a 't'. oogle.com is one byte shorter than its row, so the lengths must be compared
// before looking at that place. The dot alone is enough, as .google.com shows.
TEST(HostMatches, TakesTheHostAndItsSubdomains) {
  const struct {
    const char* host;
    const char* row;
    bool match;
  } cases[] = {{"google.com", "google.com", true},       {"www.google.com", "google.com", true},
               {"a.b.google.com", "google.com", true},   {"notgoogle.com", "google.com", false},
               {"google.com.evil", "google.com", false}, {"oogle.com", "google.com", false},
               {".google.com", "google.com", true}};
  for (const auto& c : cases) EXPECT_EQ(host_matches(c.host, c.row), c.match) << c.host;
}

}  // namespace
}  // namespace qm::shields
