/*
 * Checks how bookmark HTML becomes folders and links, from single entities up to files on disk.
 * Tables of small inputs drive decode_html_entities and scan_bookmarks_html, and with_paths turns
 * the scanner's folder references into slash-joined names, so that an expected bookmark can be
 * written as folder, title and URL. The file import then runs on real files in a temporary folder,
 * where success shows in the bookmark count and failure in the error text.
 */
#include "browser/import/html_bookmarks.h"

#include <gtest/gtest.h>

#include "import_fixture.h"

namespace qm::browser {
namespace {

using B = testing::PathBookmark;

TEST(HtmlEntities, FiveReplacementsOneAfterAnother) {
  // The ampersand step does not look again at its own output, so "&amp;amp;" stops at "&amp;",
  // while "&amp;lt;" goes on from "&lt;" to "<" in a later step. Names match by exact case, and
  // "&amp" without its semicolon stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;tag&gt;", "<tag>"},
      {"&quot;q&quot; &#39;s&#39;", "\"q\" 's'"},
      {"&amp;lt;", "<"},  // the ampersand first, then the result is decoded again
      {"&amp;amp;", "&amp;"},
      {"&nbsp;&#x27;&copy;&AMP;", "&nbsp;&#x27;&copy;&AMP;"},
      {"&amp", "&amp"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decode_html_entities(in), want) << in;
}

TEST(HtmlBookmarks, ScansFoldersAndLinks) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<B> want;
  };
  // A heading pushes a folder name and </dl> pops one: in the nested case the link after the first
  // </dl> falls back from Outer/Inner to Outer, and the link after the last one has no folder.
  // Names written wholly in upper or lower case match, but "Href" yields no bookmark. An unclosed
  // link ends the scan, yet the bookmarks found before it are returned.
  const Case cases[] = {
      {"upper-case tags",
       "<DL><p><DT><H3 ADD_DATE=\"1\">Work</H3>\n<DL><p><DT><A HREF=\"https://w/\" "
       "ADD_DATE=\"2\">A</A>"
       "</DL><p></DL>",
       {{"Work", "A", "https://w/"}}},
      {"nested folders and back out",
       "<dl><dt><h3>Outer</h3><dl><dt><h3>Inner</h3><dl><dt><a href=\"https://i/\">I</a></dl>"
       "<dt><a href=\"https://o/\">O</a></dl></dl><a href=\"https://top/\">T</a>",
       {{"Outer/Inner", "I", "https://i/"},
        {"Outer", "O", "https://o/"},
        {"", "T", "https://top/"}}},
      {"mixed-case attribute name", "<a Href=\"https://m/\">M</a>", {}},
      {"empty title: the URL as written; URL decoded, title kept",
       "<a href=\"https://q/?a=1&amp;b=2\"></a><a href=\"https://t/\">x &amp;amp; y</a>",
       {{"", "https://q/?a=1&amp;b=2", "https://q/?a=1&b=2"}, {"", "x &amp; y", "https://t/"}}},
      {"entities in the title",
       "<a href=\"https://e/\">&amp;lt;b&amp;gt;</a>",
       {{"", "<b>", "https://e/"}}},
      {"mailto and javascript dropped",
       "<a href=\"mailto:x@y\">m</a><a href=\"javascript:go()\">j</a><a href=\"http://k/\">k</a>",
       {{"", "k", "http://k/"}}},
      {"no attribute, unclosed quote",
       "<a name=\"x\">n</a><a href=\"https://unclosed>u</a><a href=\"https://ok/\">ok</a>",
       {{"", "ok", "https://ok/"}}},
      {"HREF preferred to href",
       "<a href=\"https://low/\" HREF=\"https://up/\">b</a>",
       {{"", "b", "https://up/"}}},
      {"heading without its end pushes an empty name",
       "<h3>never closed<a href=\"https://x/\">x</a>",
       {{"", "x", "https://x/"}}},
      {"unbalanced </dl> with an empty stack",
       "</dl></DL><a href=\"https://x/\">x</a>",
       {{"", "x", "https://x/"}}},
      {"a link without </a> ends the scan",
       "<a href=\"https://first/\">f</a><a href=\"https://open/\">never<h3>F</h3><a "
       "href=\"https://later/\">",
       {{"", "f", "https://first/"}}},
      {"a start tag without > ends the scan", "<a href=\"https://x/\"", {}},
      {"no markers", "just text", {}},
      {"non-ASCII titles and folders",
       "<h3>Ünïcødé</h3><dl><a href=\"https://u/\">नमस्ते</a></dl>",
       {{"Ünïcødé", "नमस्ते", "https://u/"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    const ImportResult result = scan_bookmarks_html(c.html);
    EXPECT_EQ(testing::with_paths(result), c.want) << c.name;
    EXPECT_EQ(result.source, "html");
    EXPECT_TRUE(result.history.empty() && result.tabs.empty() && !result.note) << c.name;
  }
}

TEST(HtmlBookmarks, FileErrorsAreTheSystemsTexts) {
  qm::testing::TempDir dir;
  testing::put_file(dir / "ok.html", "<a href=\"https://a/\">A</a>");
  // The byte e9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence that "<"
  // cannot continue, so the whole file is refused although its URL is plain ASCII.
  testing::put_file(dir / "latin1.html", "<a href=\"https://a/\">caf\xe9</a>");
  std::filesystem::create_directories(dir / "folder.html");
  auto ok = import_bookmarks_html(dir / "ok.html");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->bookmarks.size(), 1u);
  const std::filesystem::path failing[] = {dir / "missing.html", dir / "latin1.html",
                                           dir / "folder.html"};
  for (const auto& path : failing) {
    auto result = import_bookmarks_html(path);
    ASSERT_FALSE(result) << path;
    EXPECT_FALSE(result.error().empty()) << path;
  }
  // This failure has one fixed text and can be compared in full; the loop above asks of the others
  // just that they say something.
  EXPECT_EQ(import_bookmarks_html(dir / "latin1.html").error(),
            std::make_error_code(std::errc::illegal_byte_sequence).message());
}

}  // namespace
}  // namespace qm::browser
