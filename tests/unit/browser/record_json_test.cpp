/*
 * Pins the JSON forms of the browser's stored records: settings, sites, bookmarks, downloads and
 * visits. The reading tables pair a text with the records it must give, or with none, since one
 * bad member refuses the whole text. The byte tests fix the exact output, with member order and
 * white space, and a final test writes records and reads them back. Visits are written compactly
 * and compared with the JSON library's own output. Tabs are only written here, not read.
 */
#include "browser/storage/record_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "browser/bookmarks/default_tree.h"
#include "util/strict_json.h"

namespace qm::browser {
namespace {

// Starts from a default-constructed Settings, so a row names only the members its text sets and
// also checks that the others keep their defaults. The parameter is a plain function pointer, so
// the lambdas passed in cannot capture anything.
Settings with(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

// The edge lists of the reading rules, one table per file; none: the file is unreadable.
TEST(RecordJson, SettingsReadingRules) {
  struct Case {
    std::string text;
    std::optional<Settings> want;
  } cases[] = {
      {"{}", Settings{}},
      {R"({"language":"ne"})", with([](Settings& s) { s.language = "ne"; })},
      {" \n{\"language\": \"hi\"}\r\n\t", with([](Settings& s) { s.language = "hi"; })},
      // Values are kept as read, and unknown members skipped whatever they hold.
      {R"({"search":"Bing","x":[1,{"y":null}],"shields":"max"})", with([](Settings& s) {
         s.search = "Bing";
         s.shields = "max";
       })},
      {R"({"stats_ads":18446744073709551615,"stats_bytes":-0,"lang_set_ms":5,"open_at_login":true})",
       with([](Settings& s) {
         // This is the largest unsigned 64-bit value; the row further down with one more,
         // 18446744073709551616, is refused and not wrapped or rounded. The text's "stats_bytes"
         // of -0 is not set here because it must equal the default, whereas -1 is refused.
         s.stats_ads = 18446744073709551615u;
         s.lang_set_ms = 5;
         s.open_at_login = true;
       })},
      {R"({"suggest":"yes"})", std::nullopt},
      {R"({"suggest":null})", std::nullopt},
      {R"({"language":1})", std::nullopt},
      {R"({"stats_ads":-1})", std::nullopt},
      {R"({"stats_ads":18446744073709551616})", std::nullopt},
      {R"({"stats_ads":1.0})", std::nullopt},
      {R"({"stats_ads":1e2})", std::nullopt},
      // A member given twice, known or not, at any depth.
      {R"({"search":"bing","search":"google"})", std::nullopt},
      {R"({"x":1,"x":1})", std::nullopt},
      {R"({"x":{"a":1,"a":2}})", std::nullopt},
      // Not one JSON object with only white space after it.
      {R"({"search":"bing"}x)", std::nullopt},
      {"{}{}", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {"{\"search\":\"\xC3\x28\"}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_settings(c.text), c.want) << c.text;
}

TEST(RecordJson, SitesReadingRules) {
  Site full;
  full.shields = "off";
  full.fingerprinting = false;
  full.cookies = "thirdparty";
  full.scripts_blocked = true;
  full.http_ok = true;
  // Permission values are kept as read, even "whatever". The text lists geolocation before camera
  // and must still compare equal, so the order in the file does not matter.
  full.perms = {{"camera", "allow"}, {"geolocation", "whatever"}};
  struct Case {
    std::string text;
    // A null "fingerprinting" reads the same as one left out, so b.test equals a plain Site. A
    // null "http_ok" gets no such treatment and refuses the whole text, as does a fault in one
    // site among several.
    std::optional<std::map<std::string, Site>> want;
  } cases[] = {
      {"{}", std::map<std::string, Site>{}},
      {R"({"a.test":{},"b.test":{"fingerprinting":null,"perms":{}}})",
       std::map<std::string, Site>{{"a.test", Site{}}, {"b.test", Site{}}}},
      {R"({"a.test":{"shields":"off","fingerprinting":false,"cookies":"thirdparty",)"
       R"("scripts_blocked":true,"http_ok":true,"perms":{"geolocation":"whatever","camera":"allow"},"x":1}})",
       std::map<std::string, Site>{{"a.test", full}}},
      {R"({"a.test":{"fingerprinting":"yes"}})", std::nullopt},
      {R"({"a.test":{"perms":{"camera":1}}})", std::nullopt},
      {R"({"a.test":{"perms":[]}})", std::nullopt},
      {R"({"a.test":{"perms":{"camera":"allow","camera":"deny"}}})", std::nullopt},
      {R"({"a.test":{"http_ok":null}})", std::nullopt},
      {R"({"a.test":1})", std::nullopt},
      {R"({"a.test":{},"a.test":{}})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_sites(c.text), c.want) << c.text;
}

Bookmark link(std::string id, std::string title, std::string url) {
  return {std::move(id), std::move(title), std::move(url), std::nullopt};
}
// The children list is present even when it is empty, which is how "children":[] must read.
Bookmark folder(std::string id, std::string title, std::vector<Bookmark> children) {
  return {std::move(id), std::move(title), std::nullopt, std::move(children)};
}
// Has neither an address nor a children list. An entry with only "id" and "title" reads as this,
// and so does one whose "url" and "children" are null.
Bookmark bare(std::string id, std::string title) {
  return {std::move(id), std::move(title), std::nullopt, std::nullopt};
}

// A chain of `levels` folders, one inside the other.
std::string nested_folders(std::size_t levels) {
  // Each level adds two JSON nestings, an object and its children array, inside the outer array.
  // Two levels therefore give five nested brackets, and the innermost folder has an empty children
  // list.
  std::string text = "[";
  for (std::size_t i = 0; i < levels; ++i) text += R"({"id":"f","title":"F","children":[)";
  for (std::size_t i = 0; i < levels; ++i) text += "]}";
  return text + "]";
}

TEST(RecordJson, BookmarksReadingRules) {
  struct Case {
    std::string text;
    // An entry may have both "url" and "children", and then both are kept. "id" and "title" are
    // required at every depth: the child "y" without a title makes the whole tree unreadable, not
    // just that entry.
    std::optional<std::vector<Bookmark>> want;
  } cases[] = {
      {"[]", std::vector<Bookmark>{}},
      {R"([{"id":"x","title":"X","children":[]}])", std::vector{folder("x", "X", {})}},
      {R"([{"id":"bar","title":"B","children":[{"id":"l","title":"L","url":"https://a/"},)"
       R"({"id":"e","title":"E"},{"id":"n","title":"N","url":null,"children":null,"z":[]}]}])",
       std::vector{
           folder("bar", "B", {link("l", "L", "https://a/"), bare("e", "E"), bare("n", "N")})}},
      {R"([{"id":"both","title":"T","url":"https://a/","children":[]}])",
       std::vector{Bookmark{"both", "T", "https://a/", std::vector<Bookmark>{}}}},
      {R"([{"id":"x"}])", std::nullopt},
      {R"([{"title":"X"}])", std::nullopt},
      {R"([{"id":7,"title":"X"}])", std::nullopt},
      {R"([{"id":"x","title":"X","url":5}])", std::nullopt},
      {R"([{"id":"x","title":"X","children":{}}])", std::nullopt},
      {R"([{"id":"x","title":"X","children":[{"id":"y"}]}])", std::nullopt},
      {R"([{"id":"x","title":"X","title":"Y"}])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"bar":[]})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_bookmarks(c.text), c.want) << c.text;

  // Deep trees are refused past the level limit, without a stack frame per level.
  auto deepest = read_bookmarks(nested_folders(kMaxBookmarkDepth));
  // Ends the test here if the deepest allowed tree was refused, because the loop below
  // dereferences the result.
  ASSERT_TRUE(deepest);
  std::size_t levels = 0;
  // Follows the first child of each list and stops at the innermost folder's empty list. The step
  // dereferences children, so it relies on every folder on the way, the last one included, having
  // a list.
  for (const std::vector<Bookmark>* list = &*deepest; !list->empty();
       list = &*list->front().children) {
    ++levels;
  }
  EXPECT_EQ(levels, kMaxBookmarkDepth);
  EXPECT_EQ(read_bookmarks(nested_folders(kMaxBookmarkDepth + 1)), std::nullopt);
  // This text nests 400,001 brackets deep, so recursion over it, in parsing or in freeing a partly
  // built tree, would show up as a stack overflow.
  EXPECT_EQ(read_bookmarks(nested_folders(200'000)), std::nullopt);
}

TEST(RecordJson, DownloadsReadingRules) {
  // Ends with a comma so that a row only has to add "state", "bytes" and what it tests. The start
  // time is negative on purpose: it is a signed number, while a negative "bytes" is refused.
  const std::string entry =
      R"("id":"1","url":"https://a/f","path":"/d/f","name":"f","started":-5,)";
  // The last value, 0, is the total, which is what a text without "total" must give. Leaving the
  // member out is allowed, but "total":null is refused. A "private" member in the text is skipped
  // and does not change the record.
  Download d{"1", "https://a/f", "/d/f", "f", -5, "done", 10, 0};
  Download with_total = d;
  with_total.total = 20;
  struct Case {
    std::string text;
    std::optional<std::vector<Download>> want;
  } cases[] = {
      {"[]", std::vector<Download>{}},
      {"[{" + entry + R"("state":"done","bytes":10}])", std::vector{d}},
      {"[{" + entry + R"("state":"done","bytes":10,"total":20,"private":true}])",
       std::vector{with_total}},
      {"[{" + entry + R"("state":"done"}])", std::nullopt},
      {"[{" + entry + R"("state":"done","bytes":-1}])", std::nullopt},
      {"[{" + entry + R"("state":"done","bytes":10,"total":null}])", std::nullopt},
      {"[{" + entry + R"("state":"done","bytes":1.5}])", std::nullopt},
      {R"([{"id":"1","url":"u","path":"p","name":"n","started":1.5,"state":"done","bytes":1}])",
       std::nullopt},
      {R"([{"id":"1","url":"u","path":"p","name":"n","state":"done","bytes":1}])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_downloads(c.text), c.want) << c.text;
}

TEST(RecordJson, VisitsReadingRules) {
  // Takes both numbers as raw JSON text, so that a row can hold what the record's own integer
  // types cannot, such as 1.5, a quoted "1" or 9223372036854775808.
  auto visits = [](std::string last, std::string count) {
    return R"([{"url":"https://a/","title":"A","last":)" + last + R"(,"visits":)" + count + "}]";
  };
  struct Case {
    std::string text;
    // "last" must fit a signed 64-bit integer and "visits" an unsigned 32-bit one: 4294967295
    // reads and 4294967296 is refused, not wrapped to 0. A number written with a fraction is
    // refused even when its value is whole, as 1.0 is.
    std::optional<std::vector<Visit>> want;
  } cases[] = {
      {"[]", std::vector<Visit>{}},
      {visits("5", "1"), std::vector{Visit{"https://a/", "A", 5, 1}}},
      {visits("-1", "4294967295"), std::vector{Visit{"https://a/", "A", -1, 4294967295u}}},
      {visits("9223372036854775807", "0"),
       std::vector{Visit{"https://a/", "A", 9223372036854775807, 0}}},
      {visits("9223372036854775808", "1"), std::nullopt},
      {visits("1", "-1"), std::nullopt},
      {visits("1", "4294967296"), std::nullopt},
      {visits("1", "1.5"), std::nullopt},
      {visits("1", "1.0"), std::nullopt},
      {visits("1.0", "1"), std::nullopt},
      {visits("1", "\"1\""), std::nullopt},
      {R"([{"url":"https://a/","last":1,"visits":1}])", std::nullopt},
      {R"([{"url":"https://a/","title":"A","last":1,"visits":1,"visits":2}])", std::nullopt},
      {R"({"url":"https://a/","title":"A","last":1,"visits":1})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_visits(c.text), c.want) << c.text;
}

TEST(RecordJson, StrictReaderDepthLimit) {
  nlohmann::json out;
  // The limit itself is still allowed: kMaxJsonDepth arrays inside one another parse, and one more
  // is refused.
  EXPECT_TRUE(util::parse_strict_json(
      std::string(util::kMaxJsonDepth, '[') + std::string(util::kMaxJsonDepth, ']'), out));
  EXPECT_FALSE(util::parse_strict_json(
      std::string(util::kMaxJsonDepth + 1, '[') + std::string(util::kMaxJsonDepth + 1, ']'), out));
}

TEST(RecordJson, SettingsFileBytes) {
  // Every member is written even when it is 0 or false, the indent is two spaces, and no newline
  // follows the closing brace.
  EXPECT_EQ(settings_file_text(default_settings()),
            "{\n"
            "  \"search\": \"quillmark\",\n"
            "  \"suggest\": true,\n"
            "  \"language\": \"en\",\n"
            "  \"bookmarks_bar\": true,\n"
            "  \"https_upgrade\": true,\n"
            "  \"shields\": \"standard\",\n"
            "  \"fingerprinting\": true,\n"
            "  \"stats_ads\": 0,\n"
            "  \"stats_trackers\": 0,\n"
            "  \"stats_bytes\": 0,\n"
            "  \"open_at_login\": false,\n"
            "  \"lang_set_ms\": 0\n"
            "}");
}

TEST(RecordJson, SitesFileBytes) {
  Site plain;
  plain.shields = "off";
  Site chosen;
  chosen.fingerprinting = true;
  chosen.cookies = "all";
  chosen.http_ok = true;
  chosen.perms = {{"notifications", "deny"}, {"camera", "allow"}};
  EXPECT_EQ(sites_file_text({}), "{}");
  // Sites and permissions come out sorted by key whatever order they were given in: b.test is
  // passed first but written second, and camera moves ahead of notifications. An unset
  // "fingerprinting" is written as null, and unset texts as empty strings.
  EXPECT_EQ(sites_file_text({{"b.test", chosen}, {"a.test", plain}}),
            "{\n"
            "  \"a.test\": {\n"
            "    \"shields\": \"off\",\n"
            "    \"fingerprinting\": null,\n"
            "    \"cookies\": \"\",\n"
            "    \"scripts_blocked\": false,\n"
            "    \"http_ok\": false,\n"
            "    \"perms\": {}\n"
            "  },\n"
            "  \"b.test\": {\n"
            "    \"shields\": \"\",\n"
            "    \"fingerprinting\": true,\n"
            "    \"cookies\": \"all\",\n"
            "    \"scripts_blocked\": false,\n"
            "    \"http_ok\": true,\n"
            "    \"perms\": {\n"
            "      \"camera\": \"allow\",\n"
            "      \"notifications\": \"deny\"\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(RecordJson, BookmarksFileBytes) {
  EXPECT_EQ(bookmarks_file_text({}), "[]");
  // Unlike a site's unset members, absent ones are left out here: a link has no "children" and a
  // folder no "url". An empty folder still writes its list as [], so it reads back as a folder and
  // not as a bare entry.
  EXPECT_EQ(bookmarks_file_text(default_bookmark_tree("https://svc.test")),
            "[\n"
            "  {\n"
            "    \"id\": \"bar\",\n"
            "    \"title\": \"Bookmarks Bar\",\n"
            "    \"children\": [\n"
            "      {\n"
            "        \"id\": \"d1\",\n"
            "        \"title\": \"Quillmark\",\n"
            "        \"url\": \"https://svc.test/next/home\"\n"
            "      },\n"
            "      {\n"
            "        \"id\": \"d2\",\n"
            "        \"title\": \"Search\",\n"
            "        \"url\": \"https://svc.test/search\"\n"
            "      },\n"
            "      {\n"
            "        \"id\": \"d3\",\n"
            "        \"title\": \"Mail\",\n"
            "        \"url\": \"https://svc.test/next/mail\"\n"
            "      },\n"
            "      {\n"
            "        \"id\": \"d4\",\n"
            "        \"title\": \"Office\",\n"
            "        \"url\": \"https://svc.test/next/office\"\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"other\",\n"
            "    \"title\": \"Other Bookmarks\",\n"
            "    \"children\": []\n"
            "  }\n"
            "]");
}

TEST(RecordJson, DownloadsFileBytesLeaveOutPrivateEntries) {
  Download kept{"7", "https://a/f.pdf", "/d/f.pdf", "f.pdf", 11, "done", 3, 4};
  Download secret = kept;
  secret.id = "8";
  secret.is_private = true;
  EXPECT_EQ(downloads_file_text({secret}), "[]");
  // The private entry comes first, so leaving it out must also leave no stray comma or gap before
  // the entry that is kept.
  EXPECT_EQ(downloads_file_text({secret, kept}),
            "[\n"
            "  {\n"
            "    \"id\": \"7\",\n"
            "    \"url\": \"https://a/f.pdf\",\n"
            "    \"path\": \"/d/f.pdf\",\n"
            "    \"name\": \"f.pdf\",\n"
            "    \"started\": 11,\n"
            "    \"state\": \"done\",\n"
            "    \"bytes\": 3,\n"
            "    \"total\": 4\n"
            "  }\n"
            "]");
}

TEST(RecordJson, VisitsTextIsCompactWithUtf8Unescaped) {
  EXPECT_EQ(visits_text({}), "[]");
  EXPECT_EQ(visits_text({{"https://a/", "Zürich \"q\"\\\n\x01", -3, 2}, {"https://b/", "", 0, 0}}),
            "[{\"url\":\"https://a/\",\"title\":\"Zürich \\\"q\\\"\\\\\\n\\u0001\",\"last\":-3,"
            "\"visits\":2},{\"url\":\"https://b/\",\"title\":\"\",\"last\":0,\"visits\":0}]");
  // Ill-formed UTF-8 becomes U+FFFD, so the file still reads back.
  const std::string written = visits_text({{"https://a/", "bad \xC3\x28", 1, 1}});
  // 0xC3 opens a two-byte sequence, but 0x28, an opening parenthesis, cannot continue it. Only the
  // first byte is replaced, and the parenthesis stays. Without the replacement the text would be
  // refused on reading, as the settings row with the same two bytes is.
  EXPECT_EQ(written,
            "[{\"url\":\"https://a/\",\"title\":\"bad \xEF\xBF\xBD(\",\"last\":1,\"visits\":1}]");
  EXPECT_TRUE(read_visits(written));
}

// The history's own writer escapes as the library does for every other file.
TEST(RecordJson, VisitsTextMatchesTheLibrarysCompactForm) {
  // The title with a NUL byte is built with its length, 9, because a plain literal would end at
  // that byte and leave only "nul ". The later titles hold ill-formed UTF-8 of several kinds: cut
  // short, overlong, a surrogate, and stray bytes.
  for (const std::string& title : std::vector<std::string>{
           "plain", "\"quoted\" \\ / \b\f\n\r\t", std::string("nul \0 \x1f \x7f", 9), "€ 😀 é",
           "cut \xF0\x9F", "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "stray \xFF\xFE x",
           "\xE2\x82"}) {
    // The title is also part of the address, so the escaping of both members is compared.
    const std::vector<Visit> visits{{"https://a/" + title, title, -42, 7}};
    // ordered_json keeps members in the order they were added. The library's default type sorts
    // them by key, which would put "last" before "url" and never match the written text.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    list.push_back(visit_json(visits[0]));
    // An indent of -1 gives the one-line form, and the false leaves non-ASCII text unescaped. The
    // replace handler writes U+FFFD for ill-formed bytes, where the library's default would throw.
    EXPECT_EQ(visits_text(visits),
              list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << title;
  }
}

TEST(RecordJson, TabJsonForm) {
  Tab tab;
  tab.id = "btab-1-2";
  tab.url = "https://a/";
  tab.title = "A";
  tab.zoom = 1.5;
  tab.ads = 3;
  // Filled so that the comparison below shows that upgrade attempts stay out of the tab's JSON.
  tab.upgrade_attempts.push_back({"a", {}});
  // "loading" is true though nothing here sets it, so a new tab counts as loading. Without a
  // prompt the member is still present, as null.
  EXPECT_EQ(tab_json(tab).dump(),
            R"({"id":"btab-1-2","url":"https://a/","title":"A","loading":true,"pinned":false,)"
            R"("zoom":1.5,"ads":3,"trackers":0,"prompt":null})");
  tab.prompt = TabPrompt{"a.test", "camera"};
  EXPECT_EQ(tab_json(tab)["prompt"].dump(), R"({"site":"a.test","kind":"camera"})");
  // "failed" appears only after a failed load; the full text above has no such member.
  tab.failed_load = true;
  EXPECT_EQ(tab_json(tab)["failed"].dump(), "true");
}

// Whatever is written reads back as the same records.
TEST(RecordJson, WrittenFilesReadBack) {
  Settings s;
  s.search = "duckduckgo";
  // The largest unsigned 64-bit value would not survive a detour through double, which rounds it
  // up to 18446744073709551616.
  s.stats_bytes = 18446744073709551615u;
  s.lang_set_ms = 42;
  EXPECT_EQ(read_settings(settings_file_text(s)), s);
  Site site;
  site.fingerprinting = false;
  site.perms["camera"] = "deny";
  const std::map<std::string, Site> sites{{"a.test", site}, {"b.test", {}}};
  EXPECT_EQ(read_sites(sites_file_text(sites)), sites);
  std::vector<Bookmark> tree = default_bookmark_tree("https://svc.test");
  // The second root is the "other" folder, whose children list exists but is empty, so it can be
  // added to directly. The entry "e" has an empty title, which must read back as empty and not
  // count as missing.
  tree[1].children->push_back(folder("f", "F", {link("l", "L", "https://l/"), bare("e", "")}));
  EXPECT_EQ(read_bookmarks(bookmarks_file_text(tree)), tree);
  const std::vector<Download> downloads{
      {"1", "u", "p", "n", -1, "failed", 0, 18446744073709551615u}};
  EXPECT_EQ(read_downloads(downloads_file_text(downloads)), downloads);
  // The smallest signed 64-bit value is spelled as a subtraction because 9223372036854775808 alone
  // does not fit the signed type before the minus sign applies. Together with the largest visit
  // count it checks both ends of the ranges.
  const std::vector<Visit> visits{{"https://a/", "ä", -9223372036854775807 - 1, 4294967295u}};
  EXPECT_EQ(read_visits(visits_text(visits)), visits);
}

}  // namespace
}  // namespace qm::browser
