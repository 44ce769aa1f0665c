// Suggestions: the query, ranking and choice over history, bookmarks and the site list, and the
// service's suggestions from a local server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/omnibox/suggest.h"
#include "browser/omnibox/suggest_sites.h"
#include "browser/omnibox/suggest_text.h"
#include "nav_fixture.h"
#include "support/http_server.h"

namespace qm::browser::testing {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// Tests what the address field offers for typed text, from the text helpers and the site list up
// to the ranked answer and its JSON. The fixture writes a site list to disk, puts history and
// bookmarks into the browser state and asks through one helper. Its client factory counts calls
// and fails, so the ranking tests see local results only and can still tell whether the service
// would have been asked. The remote tests parse fixed bodies or talk to a local server instead.
// The constant is one day in milliseconds, the unit of the visit times.
constexpr std::int64_t kDay = 86'400'000;

TEST(SuggestText, LowerCasesAllOfUnicodeAndCountsOneEdit) {
  const std::pair<std::string, std::string> lower[] = {
      {"News.TEST", "news.test"},
      {"ÜBER Straße", "über straße"},
      {"ΟΔΟΣ", "οδος"},                // a final sigma becomes the final form
      {"İstanbul", "i\u0307stanbul"},  // one character becomes two
      {"a\xff", "a\xEF\xBF\xBD"},      // ill-formed bytes read as U+FFFD
  };
  for (const auto& [in, want] : lower) EXPECT_EQ(unicode_lower(in), want) << in;

  struct Edit {
    const char* a;
    const char* b;
    bool near;
  };
  // One edit is a substitution, an insertion, a deletion or a swap of two neighbours; equal words
  // pass too. "weather" and "waether" differ in two places, yet the swap counts once.
  const Edit edits[] = {
      {"weather", "weather", true},
      {"weather", "waether", true},  // swap
      {"weathe", "weathr", true},    // substitution
      {"weather", "weathr", true},
      {"weathr", "weather", true},  // deletion, insertion
      {"weat", "wthr", false},
      {"weather", "wrathee", false},  // not neighbours
      {"abcd", "ab", false},
      {"ümlaut", "umlaut", true},  // characters, not bytes
      {"", "a", true},
      {"ab", "ba", true},
  };
  for (const Edit& e : edits) EXPECT_EQ(within_one_edit(e.a, e.b), e.near) << e.a << " " << e.b;
  // The count is in characters: "üm" is two characters but three bytes. Asking for more than there
  // are returns the whole text.
  EXPECT_EQ(first_chars("ümlaut", 2), "üm");
  EXPECT_EQ(first_chars("ab", 5), "ab");
}

TEST(SiteList, ReadsHostTitleAndUrlPerLine) {
  // A line needs three tab-separated fields. "onlyone" has two and is dropped, while "short.test"
  // ends in a tab, so its third field exists and is empty. Fields after the third and the carriage
  // return are ignored, and the last line counts without a newline.
  const std::string text =
      "# comment\n"
      "\n"
      "news.test\tNews\thttps://news.test/\textra\tmore\r\n"
      "onlyone\ttab\n"
      "short.test\tShort\t\n"
      "bare\r\n"
      "last.example.test\tLast\thttps://last.example.test/";
  // The second member is the host's first label: "last.example.test" gives "last".
  EXPECT_EQ(parse_site_list(text),
            (std::vector<SiteEntry>{
                {"news.test", "news", "News", "https://news.test/"},
                {"short.test", "short", "Short", ""},
                {"last.example.test", "last", "Last", "https://last.example.test/"}}));
}

// Every test gets its own state, site file, cache and counter. The cache keeps the list after the
// first question, so a test that needs another list must call sites_file before ask.
class SuggestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied so that only bookmarks a test sets itself can show up in its expected list.
    nav.state->bookmarks.lock()->clear();
    sites_file(
        "weather.test\tForecasts\thttps://weather.test/\n"
        "netflix.test\tFilms\thttps://netflix.test/\n"
        "newsroom.test\tA Newsroom\thttps://newsroom.test/\n"
        "cafe.test\tÜBER Kaffee\thttps://cafe.test/\n"
        "honey.test\tHoney\thttps://honey.test/\n");
  }
  void sites_file(const std::string& text) {
    // Opening replaces the earlier file, and the temporary stream closes at the end of the
    // statement, so the text is on disk before the next question reads it. Binary mode keeps the
    // newlines as written.
    std::ofstream(nav.files.dir.path() / "sites.tsv", std::ios::binary) << text;
  }
  void visits(std::vector<Visit> v) { *nav.state->history.lock() = std::move(v); }
  // Puts the links, in order and with ids b1, b2 and so on, into a single folder, so a match also
  // shows that the search goes into folders.
  void bookmarks(std::vector<std::pair<std::string, std::string>> links) {
    Bookmark bar{"bar", "Bar", std::nullopt, std::vector<Bookmark>{}};
    int i = 0;
    for (auto& [title, url] : links)
      bar.children->push_back({"b" + std::to_string(++i), title, url, std::nullopt});
    *nav.state->bookmarks.lock() = {bar};
  }
  Suggestions ask(std::string_view typed, bool is_private = false) {
    // The environment is new for each question, but the cache, files and factory belong to the
    // fixture and carry over between questions.
    SuggestEnv env{*nav.state, cache, files, "https://svc.invalid", make_client};
    return suggest(env, typed, is_private);
  }
  static std::vector<std::string> urls(const Suggestions& s) {
    std::vector<std::string> out;
    for (const auto& i : s.items) out.push_back(i.kind + " " + i.url);
    return out;
  }

  NavFixture nav;
  // Must stay below nav, whose directory it takes when it is initialised.
  ShippedDataFiles files{nav.files.dir.path()};
  SiteListCache cache;
  int clients = 0;
  // The remote requests go nowhere here; only whether one is made is counted.
  std::function<util::Result<util::HttpClient>()> make_client = [this] {
    // Counted before failing, so the number tells how often a request was attempted, not how often
    // one worked.
    ++clients;
    return util::Result<util::HttpClient>(util::fail("offline in this test"));
  };
};

TEST_F(SuggestTest, RanksHistoryBookmarksAndSitesAndKeepsSixDistinct) {
  // The totals are 75 for the site, about 73.9 for the fresh visit, 70 for the bookmark, 63.6 for
  // the old visit, 45 and 26.9. Fifty visits 70 days ago thus lose to three made now, and x.test
  // matches nowhere.
  visits({{"https://www.news.test/a", "Old news", kNow - 70 * kDay, 50},
          {"https://news.test/a/", "Fresh", kNow, 3},
          {"https://other.test/newsletter", "Letters", kNow, 1},
          {"https://x.test/", "Unrelated", kNow, 9}});
  bookmarks({{"News desk", "https://desk.test/news"}, {"Newsroom", "https://newsroom.test/"}});
  const Suggestions s = ask("  NEWS ");
  // Site 60 + rank 15; history 40 + 20 + ln(4) * 10 of a fresh visit; bookmark 70; history of
  // 70 days ago 60 + ln(51) * 10 / 11; a bookmark title 45; a URL match 20 + ln(2) * 10. The site
  // and the bookmark of one host differ in their duplicate keys.
  EXPECT_EQ(urls(s),
            (std::vector<std::string>{
                "site https://newsroom.test/", "history https://news.test/a/",
                "bookmark https://newsroom.test/", "history https://www.news.test/a",
                "bookmark https://desk.test/news", "history https://other.test/newsletter"}));
  // Both news.test and newsroom.test begin with the typed text; the shorter host is completed.
  EXPECT_EQ(s.inline_host, "news.test");
  EXPECT_EQ(clients, 1);
}

TEST_F(SuggestTest, EdgesOfTheQueryAndTheSources) {
  struct Case {
    const char* name;
    std::string typed;
    bool is_private;
    std::vector<std::string> want;
    std::optional<std::string> inline_host;
    bool remote;
  };
  visits({{"https://netnews.test/", "Net", kNow, 1}});
  bookmarks({{"Net bookmark", "https://book.test/net"}});
  // For "ne", honey.test holds the letters in mid-word and stays out, though history and bookmarks
  // do match inside. netnews.test and netflix.test are equally long, and the visited one is
  // completed; the private window has no history and gets netflix.test. A match by one edit
  // completes nothing, since the host does not begin with what was typed.
  const Case cases[] = {
      {"nothing left after the prefixes", "https://www.", false, {}, std::nullopt, false},
      {"a private window has no history and asks nobody",
       "net",
       true,
       {"site https://netflix.test/", "bookmark https://book.test/net"},
       "netflix.test",
       false},
      {"two characters match sites by host prefix only",
       "ne",
       false,
       {"site https://netflix.test/", "site https://newsroom.test/",
        "history https://netnews.test/", "bookmark https://book.test/net"},
       "netnews.test",
       true},
      {"one character asks nobody",
       "w",
       false,
       {"site https://weather.test/", "history https://netnews.test/"},
       "weather.test",
       false},
      {"two neighbours swapped",
       "waether",
       false,
       {"site https://weather.test/"},
       std::nullopt,
       true},
      {"the sixth letter dropped",
       "weathr",
       false,
       {"site https://weather.test/"},
       std::nullopt,
       true},
      {"no vowels", "wthr", false, {}, std::nullopt, true},
      {"a title in another case", "über", false, {"site https://cafe.test/"}, std::nullopt, true},
      {"a scheme asks nobody", "mailto:net", false, {}, std::nullopt, false},
      {"a local path asks nobody", "/home/net", false, {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the count of the case before has to go.
    clients = 0;
    const Suggestions s = ask(c.typed, c.is_private);
    EXPECT_EQ(urls(s), c.want);
    EXPECT_EQ(s.inline_host, c.inline_host);
    EXPECT_EQ(clients, c.remote ? 1 : 0);
  }
  // The setting governs the request to the service: "weather" would otherwise be long enough to
  // ask.
  nav.state->settings.lock()->suggest = false;
  clients = 0;
  ask("weather");
  EXPECT_EQ(clients, 0);
}

TEST_F(SuggestTest, TrailingSlashesAndTheShortestHostDecide) {
  // The two dup.test addresses differ only in the last slash and share one duplicate key; the
  // first is shown. news.test stands last, so its completion for "new" comes from its length, not
  // its place.
  visits({{"https://newsroom.test/x", "", kNow, 1},
          {"https://dup.test/page", "", kNow, 1},
          {"https://dup.test/page/", "", kNow, 1},
          {"https://news.test/", "", kNow, 1}});
  const Suggestions s = ask("new");
  EXPECT_EQ(s.inline_host, "news.test");
  const Suggestions d = ask("dup.test/page");
  EXPECT_EQ(urls(d), (std::vector<std::string>{"history https://dup.test/page"}));
}

TEST_F(SuggestTest, SiteListIsReadOnceAndInlineComesFromItsFirst2000Lines) {
  std::string many;
  // Exactly 2000 filler lines put zebra.test just past the part used for completion, while the
  // search for suggestions still reaches it.
  for (int i = 0; i < 2000; ++i) many += "filler" + std::to_string(i) + ".test\tF\thttps://f/\n";
  sites_file(many + "zebra.test\tZebra\thttps://zebra.test/\n");
  const Suggestions s = ask("zebra");
  EXPECT_EQ(urls(s), (std::vector<std::string>{"site https://zebra.test/"}));
  EXPECT_EQ(s.inline_host, std::nullopt);  // line 2001
  // With the file gone, the same answer can only come from the cached list.
  std::filesystem::remove(nav.files.dir.path() / "sites.tsv");
  EXPECT_EQ(urls(ask("zebra")), urls(s));
}

TEST(RemoteSuggestions, TakesTheFirstThreeHttpsItemsFromTheService) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> want;  // "title url sub"
  };
  // The limit applies before the filter: "Plain" is dropped for http and the third item for its
  // empty title, yet "Fourth" does not move up. A relative link is resolved against the service's
  // origin. The sub is kept as JSON text, hence the quotes around "Inbox" and null where it is
  // missing.
  const Case cases[] = {
      {"items",
       R"({"items":[{"title":"Mail","url":"/next/mail","sub":"Inbox"},
                    {"title":"Plain","url":"http://svc.test/x"},
                    {"title":"","url":"https://svc.test/empty"},
                    {"title":"Fourth","url":"https://svc.test/4"}]})",
       {"Mail https://svc.test/next/mail \"Inbox\""}},
      {"sub kept as it came",
       R"({"items":[{"title":"A","url":"https://a.test/","sub":{"n":1}},{"title":"B","url":"https://b.test/"}]})",
       {"A https://a.test/ {\"n\":1}", "B https://b.test/ null"}},
      {"not JSON", "<html>", {}},
      {"no items array", R"({"items":{}})", {}},
      {"not an object", "[1,2]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Suggestion& s : parse_remote_suggestions(c.body, "https://svc.test"))
      got.push_back(s.title + " " + s.url + " " + s.sub_json.value_or("-"));
    EXPECT_EQ(got, c.want);
  }
}

TEST(RemoteSuggestions, AsksTheServiceWithTheTextAsTypedAndGivesUpAfterItsTimeOut) {
  // Read by the handler for each request, so one server can answer at once first and late
  // afterwards.
  std::atomic<bool> slow{false};
  TestHttpServer server(
      [&](const TestRequest&) {
        TestResponse r;
        r.status = 500;  // the body counts whatever the status
        r.body = R"({"items":[{"title":"Hit","url":"/next/hit"}]})";
        if (slow) r.delay = std::chrono::seconds(2);
        return r;
      },
      true);
  const std::string origin = server.url("", "localhost");
  auto client = util::http_client();
  ASSERT_TRUE(client);
  // The first answer may take its time (a TLS handshake under sanitizers on a busy machine); the
  // cut is shown below with the program's own time-out.
  const auto got = fetch_remote_suggestions(*client, origin, " Ä b&c", std::chrono::seconds(20));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, origin + "/next/hit");
  const auto reqs = server.requests("/v1/search/suggest");
  ASSERT_EQ(reqs.size(), 1u);
  // The leading space is kept, Ä goes out as its two UTF-8 bytes, and the escaped ampersand cannot
  // end the parameter.
  EXPECT_EQ(reqs[0].target, "/v1/search/suggest?q=%20%C3%84%20b%26c");
  EXPECT_FALSE(reqs[0].has_header("cookie"));

  slow = true;
  auto again = util::http_client();
  // No time-out is passed, so the default applies, and it has to be shorter than the server's two
  // seconds.
  EXPECT_TRUE(fetch_remote_suggestions(*again, origin, "hit").empty());
}

TEST(SuggestionsJson, WritesItemsAndInline) {
  Suggestions s{{{"site", "Ä", "https://a.test/", std::nullopt},
                 {"quillmark", "Q", "https://q.test/", "null"}},
                "a.test"};
  // A missing sub leaves its key out, while the text "null" is written as a JSON null. A missing
  // inline host is written as null too, so that key is present in both results.
  EXPECT_EQ(suggestions_json(s),
            R"({"inline":"a.test","items":[{"kind":"site","title":"Ä","url":"https://a.test/"},)"
            R"({"kind":"quillmark","sub":null,"title":"Q","url":"https://q.test/"}]})");
  EXPECT_EQ(suggestions_json({}), R"({"inline":null,"items":[]})");
}

}  // namespace
}  // namespace qm::browser::testing
