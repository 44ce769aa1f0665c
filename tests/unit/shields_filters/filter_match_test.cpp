// Blocking, exceptions and every matcher option, one table row per behaviour.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace qm::shields::filters {
namespace {

using testing::check;
using testing::engine_of;

// What a row expects of the three flags in CheckResult. kNone wants all of them false, and kBlock
// wants matched alone. kException wants exception set with matched false, because the request goes
// through. kImportant wants matched and important together, with exception false. Options holds
// the translation from outcome to flags, so a new value needs its conditions added there.
enum Outcome { kNone, kBlock, kException, kImportant };
constexpr const char* kPage = "https://page.test/";

// One request against one list. Rows are filled by position, so the order of the members is part
// of every row: a new member belongs at the end, with a default, or the existing rows shift into
// the wrong fields.
struct MatchCase {
  const char* name;
  // The whole text of a list, not a single filter. Rows about exceptions, $badfilter, conditions
  // and page-wide exceptions join several lines with a newline.
  std::string list;
  std::string url;
  // The last member without a default. A row that stopped before it would still compile and get
  // the zero value, kNone, so it would quietly expect no match.
  Outcome outcome;
  std::string type = "script";
  // The page's URL, from which party and $domain options are decided. An empty text stands for a
  // request without a page, as in the row where a page-wide exception then finds nothing to match
  // and the block stands.
  std::string source = kPage;
  // The request's method, in capitals here while the filters write it in small letters: "POST" has
  // to meet $method=post. As it comes last, a row that sets it must also spell out the type and
  // source before it, which is why those rows repeat "script" and kPage.
  std::string method = "GET";
};

const MatchCase kCases[] = {
    // Patterns and anchors.
    {"host anchor", "||ads.example.com^", "https://ads.example.com/x.js", kBlock},
    {"host anchor, subdomain", "||ads.example.com^", "https://a.ads.example.com/x", kBlock},
    {"host anchor, other label", "||ads.example.com^", "https://badads.example.com/x", kNone},
    {"host anchor, longer host", "||ads.example.com^", "https://ads.example.com.evil.test/", kNone},
    {"host anchor, bare origin", "||ads.example.com^", "https://ads.example.com", kBlock},
    {"host anchor inside a query", "||ads.example.com^", "https://x.test/?u=ads.example.com",
     kNone},
    {"host anchor after credentials", "||ads.test^", "https://u:p@ads.test/x", kBlock},
    {"host anchor, credentials hold the name", "||ads.test^", "https://ads.test:p@x.test/", kNone},
    {"host anchor before a port", "||ads.test^", "https://ads.test:8443/x", kBlock},
    {"left anchor", "|https://a.test/ad", "https://a.test/ad.js", kBlock},
    {"left anchor, elsewhere", "|https://a.test/ad", "https://x.test/?https://a.test/ad", kNone},
    {"right anchor", "swf|", "https://a.test/movie.swf", kBlock},
    {"right anchor, more after", "swf|", "https://a.test/movie.swf?x", kNone},
    {"wildcard and separator", "/banner/*/img^", "https://a.test/banner/x/y/img?x", kBlock},
    {"separator refuses a letter", "/banner/*/img^", "https://a.test/banner/x/imgs", kNone},
    {"separator at the end", "/track^", "https://a.test/track", kBlock},
    {"separator refuses a dot", "/track^", "https://a.test/track.js", kNone},
    {"plain substring", "-ad-unit-", "https://a.test/x-ad-unit-1.js", kBlock},
    {"path words on an address with a port", "/adframe/", "http://127.0.0.2:41234/adframe/s.html",
     kBlock, "subdocument"},
    {"path words with a dash, address with a port", "/ad-banner/",
     "http://127.0.0.2:41234/ad-banner/b.svg", kBlock, "image"},
    {"case ignored", "/Banner/", "https://a.test/banner/", kBlock},
    // A pattern without a whole token is searched for by its rarest character.
    {"leading run after false starts", "adqz_", "https://a.test/q/adq-/badqz_", kBlock},
    {"leading run, absent", "adqz_", "https://a.test/q/adqz-/adq_", kNone},
    {"leading run, then a wildcard", "adqz_*/x^", "https://a.test/adqz_1/adqz_/x/", kBlock},
    {"leading run at the very end", "zqj_", "https://a.test/zqj_", kBlock},
    {"match-case run without a token", "XQ_$match-case", "https://a.test/XQ_", kBlock},
    {"match-case run without a token, other case", "XQ_$match-case", "https://a.test/xq_", kNone},
    {"run without a token, on a page's site", "zqj_$domain=page.test", "https://a.test/zqj_",
     kBlock},
    // Letters before the key token: the pattern's first is compared where the match would start.
    {"letters before a common token", "||t.e.x.com^", "https://a.t.e.x.com/", kBlock},
    {"letters before a common token, others", "||t.e.x.com^", "https://ab.e.x.com/", kNone},
    {"separator before the key token", "^x.com/ad/", "https://x.com/ad/", kBlock},
    {"separator before the key token, a dot", "^x.com/ad/", "https://a.x.com/ad/", kNone},
    {"match-case, letter before the key token", "Xy/zz/$match-case", "https://a.test/Xy/zz/",
     kBlock},
    {"match-case, letter before the key token, lower", "Xy/zz/$match-case", "https://a.test/xy/zz/",
     kNone},
    {"match-case", "/Banner/$match-case", "https://a.test/banner/", kNone},
    {"match-case, same case", "/Banner/$match-case", "https://a.test/Banner/", kBlock},
    {"regular expression", "/\\/ad[0-9]+\\.js/", "https://a.test/ad123.js", kBlock},
    {"regular expression, no match", "/\\/ad[0-9]+\\.js/", "https://a.test/adx.js", kNone},
    {"lookahead dropped", "/(?=a)ad/", "https://a.test/ad", kNone},
    {"regex with a comma and options", "/ad,s/$script", "https://a.test/ad,s", kBlock},
    {"stars backtrack", "/a*b*c.js", "https://x.test/aab-b-bc.js", kBlock},
    {"the text after a star, found at its last place", "/a*bc", "https://x.test/a-b-bb-b-bc",
     kBlock},
    {"the text after a star, found nowhere", "/a*bc", "https://x.test/a-b-bb-b-b", kNone},
    {"match-case after a star", "/A*Bc$match-case", "https://x.test/A-bc-B-Bc", kBlock},
    {"match-case after a star, other case", "/A*Bc$match-case", "https://x.test/A-bc-BC", kNone},
    {"the word's next character, at its second place", "/ads.", "https://x.test/ads_1/ads.js",
     kBlock},
    {"the word's next character, at no place", "/ads.", "https://x.test/ads_1/ads-2", kNone},
    {"the word's next separator, at its second place", "/ads^", "https://x.test/ads-1/ads?x",
     kBlock},
    {"the word's next separator, at no place", "/ads^", "https://x.test/ads-1/ads.js", kNone},
    {"the word's next separator, the end", "||ads.test/ads^", "https://ads.test/ads", kBlock},
    {"stars, last part missing", "/a*b*c.js", "https://x.test/aab-b-b.js", kNone},
    {"separators around a word", "^ad^", "https://x.test/ad/x", kBlock},
    {"separators, inside a word", "^ad^", "https://x.test/bad/x", kNone},
    {"right anchor after a star", "/x/*.swf|", "https://x.test/x/a.swf.swf", kBlock},
    {"key token twice, second place matches", "/ads/banner^", "https://x.test/banner/ads/banner/",
     kBlock},
    {"key token in the path, not the host", "||banner.test^", "https://x.test/banner.test/", kNone},
    // The pattern's bytes after its key token, which a check compares before it reads the filter.
    {"bytes after the key, all four", "/adzq.gif/", "https://x.test/adzq.gif/1", kBlock},
    {"bytes after the key, the fourth differs", "/adzq.gif/", "https://x.test/adzq.gix/", kNone},
    {"bytes after the key, the URL ends first", "/adzq.gif", "https://x.test/adzq.gi", kNone},
    {"bytes after the key, to the URL's end", "/adzq.gif", "https://x.test/adzq.gif", kBlock},
    {"bytes after the key, then a separator", "/adzq.g^", "https://x.test/adzq.g/", kBlock},
    {"bytes after the key, then no separator", "/adzq.g^", "https://x.test/adzq.gg", kNone},
    {"bytes after the key, then the end", "/adzq.g^", "https://x.test/adzq.g", kBlock},
    {"bytes after the key, match-case", "/adzq.GIF$match-case", "https://x.test/adzq.GIF", kBlock},
    {"bytes after the key, match-case, other case", "/adzq.GIF$match-case",
     "https://x.test/adzq.gif", kNone},
    // Filters with no token: looked at only when the URL holds the characters they need.
    {"no token, its characters held", "zqv-", "https://x.test/azqv-1", kBlock},
    {"no token, a character missing", "zqv-", "https://x.test/azqw-1", kNone},
    {"no token, in a URL shorter than a step", "zqv-", "http://a.t/zqv-", kBlock},
    {"no token, at the URL's end", "zqv-", "https://x.test/aaaaaaaa/zqv-", kBlock},
    {"no token, match-case", "ZQV-$match-case", "https://x.test/aZQV-", kBlock},
    {"no token, match-case, other case", "ZQV-$match-case", "https://x.test/azqv-", kNone},
    {"no token, more characters needed than are kept", "jq-\nkx-\nyz-\nbv-\nwk-\nwf-",
     "https://x.test/awf-", kBlock},
    {"bytes after a key searched for", "/adq*/zqjx.gif/", "https://x.test/adq1/zqjx.gif/", kBlock},
    {"bytes after a key searched for, differing", "/adq*/zqjx.gif/", "https://x.test/adq/zqjx.gix/",
     kNone},
    {"bytes after a key searched for, second place", "/adq*/zqjx.gif/",
     "https://x.test/zqjx.gix/adq/zqjx.gif/", kBlock},
    {"key token after a separator placeholder", "^track^", "https://x.test/a-track/", kNone},
    {"dollar inside a pattern", "||a.test/$web/*x.html$doc", "https://a.test/$web/1x.html", kBlock,
     "document"},
    // Types.
    {"type", "||a.test^$script", "https://a.test/x", kBlock},
    {"type, other", "||a.test^$script", "https://a.test/x", kNone, "image"},
    {"negated type", "||a.test^$~script", "https://a.test/x", kBlock, "image"},
    {"negated type, same", "||a.test^$~script", "https://a.test/x", kNone},
    {"xhr alias", "||a.test^$xhr", "https://a.test/x", kBlock, "xmlhttprequest"},
    {"css alias", "||a.test^$css", "https://a.test/x", kBlock, "stylesheet"},
    {"frame alias", "||a.test^$frame", "https://a.test/x", kBlock, "subdocument"},
    {"no type option spares the document", "||a.test^", "https://a.test/", kNone, "document"},
    {"document option", "||a.test^$document", "https://a.test/", kBlock, "document"},
    {"all", "||a.test^$all", "https://a.test/", kBlock, "document"},
    // Parties, by registrable domain.
    {"third-party", "||t.test^$third-party", "https://t.test/x", kBlock, "script",
     "https://o.test/"},
    {"third-party, same site", "||t.test^$third-party", "https://cdn.t.test/x", kNone, "script",
     "https://www.t.test/"},
    {"3p across a public suffix", "||github.io^$3p", "https://a.github.io/x", kBlock, "script",
     "https://b.github.io/"},
    {"first-party", "||t.test^$1p", "https://cdn.t.test/x", kBlock, "script",
     "https://www.t.test/"},
    {"~third-party", "||t.test^$~third-party", "https://t.test/x", kNone, "script",
     "https://o.test/"},
    {"strict3p, other host of the site", "||t.test^$strict3p", "https://t.test/x", kBlock, "script",
     "https://www.t.test/"},
    {"strict1p, other host of the site", "||t.test^$strict1p", "https://t.test/x", kNone, "script",
     "https://www.t.test/"},
    // Sites.
    {"domain", "||x.test^$domain=a.test|~b.a.test", "https://x.test/", kBlock, "script",
     "https://a.test/"},
    {"domain, subdomain", "||x.test^$domain=a.test|~b.a.test", "https://x.test/", kBlock, "script",
     "https://c.a.test/"},
    {"domain, negated subdomain", "||x.test^$domain=a.test|~b.a.test", "https://x.test/", kNone,
     "script", "https://b.a.test/"},
    {"domain, more specific positive", "||x.test^$domain=~a.test|b.a.test", "https://x.test/",
     kBlock, "script", "https://b.a.test/"},
    {"domain, elsewhere", "||x.test^$domain=a.test", "https://x.test/", kNone, "script",
     "https://z.test/"},
    {"negated domain only", "||x.test^$domain=~a.test", "https://x.test/", kBlock, "script",
     "https://z.test/"},
    {"from alias", "||x.test^$from=a.test", "https://x.test/", kBlock, "script", "https://a.test/"},
    {"entity", "||x.test^$domain=google.*", "https://x.test/", kBlock, "script",
     "https://www.google.co.uk/"},
    {"entity, other name", "||x.test^$domain=google.*", "https://x.test/", kNone, "script",
     "https://notgoogle.com/"},
    {"domain only, no token", "$script,domain=site.test", "https://any.test/a.js", kBlock, "script",
     "https://www.site.test/"},
    {"domain only, elsewhere", "$script,domain=site.test", "https://any.test/a.js", kNone, "script",
     "https://other.test/"},
    {"entity only, no token", "$script,domain=site.*", "https://any.test/a.js", kBlock, "script",
     "https://www.site.co.uk/"},
    {"to", "*$script,to=evil.test|~good.evil.test", "https://cdn.evil.test/x", kBlock},
    {"to, negated", "*$script,to=evil.test|~good.evil.test", "https://good.evil.test/x", kNone},
    {"to, elsewhere", "*$script,to=evil.test", "https://other.test/x", kNone},
    {"denyallow spares", "*$script,denyallow=cdn.test,domain=site.test", "https://cdn.test/x.js",
     kNone, "script", "https://site.test/"},
    {"denyallow blocks the rest", "*$script,denyallow=cdn.test,domain=site.test",
     "https://evil.test/x.js", kBlock, "script", "https://site.test/"},
    {"no pattern, fallback", "$websocket,third-party", "wss://x.test/", kBlock, "websocket",
     "https://a.test/"},
    // Methods.
    {"method", "||x.test^$method=post", "https://x.test/", kBlock, "script", kPage, "POST"},
    {"method, other", "||x.test^$method=post", "https://x.test/", kNone},
    {"negated method", "||x.test^$method=~get", "https://x.test/", kBlock, "script", kPage, "PUT"},
    {"negated method, same", "||x.test^$method=~get", "https://x.test/", kNone},
    // Exceptions, important, badfilter.
    {"exception", "||x.test^\n@@||x.test^$script", "https://x.test/", kException},
    {"exception of another type", "||x.test^\n@@||x.test^$script", "https://x.test/", kBlock,
     "image"},
    {"important beats exception", "||x.test^$important\n@@||x.test^", "https://x.test/",
     kImportant},
    {"exception alone matches nothing", "@@||x.test^", "https://x.test/", kNone},
    {"badfilter cancels its twin", "||x.test^$script\n||x.test^$script,badfilter",
     "https://x.test/", kNone},
    {"badfilter of another filter", "||x.test^$script\n||x.test^$image,badfilter",
     "https://x.test/", kBlock},
    // Page-wide exceptions: every request of a page they match, not only its document.
    {"page exception", "||ads.test^\n@@||site.test^$document", "https://ads.test/x.js", kException,
     "script", "https://site.test/a"},
    {"page exception, subdomain page", "||ads.test^\n@@||site.test^$document",
     "https://ads.test/x.js", kException, "image", "https://www.site.test/"},
    {"page exception, other page", "||ads.test^\n@@||site.test^$document", "https://ads.test/x.js",
     kBlock, "script", "https://site.test.evil/"},
    {"page exception, no page", "||ads.test^\n@@||site.test^$document", "https://ads.test/x.js",
     kBlock, "script", ""},
    {"page exception with a path", "||ads.test^\n@@||site.test/app/$document",
     "https://ads.test/x.js", kException, "script", "https://site.test/app/1"},
    {"page exception with a path, elsewhere", "||ads.test^\n@@||site.test/app/$document",
     "https://ads.test/x.js", kBlock, "script", "https://site.test/blog/"},
    {"page exception, the document itself", "||site.test^$document\n@@||site.test^$document",
     "https://site.test/", kException, "document", "https://site.test/"},
    {"important beats a page exception", "||ads.test^$important\n@@||site.test^$document",
     "https://ads.test/x.js", kImportant, "script", "https://site.test/"},
    {"frame exception is not page-wide", "||ads.test^\n@@||site.test^$subdocument",
     "https://ads.test/x.js", kBlock, "script", "https://site.test/"},
    // Hosts-file lines block their names.
    {"hosts line", "0.0.0.0 ads.test", "https://ads.test/x", kBlock},
    {"hosts line, subdomain", "0.0.0.0 ads.test", "https://a.ads.test/x", kBlock},
    {"hosts line, other label", "0.0.0.0 ads.test", "https://badads.test/x", kNone},
    {"hosts line, loopback and comment", "127.0.0.1\tADS.test  # tracker", "https://ads.test/",
     kBlock},
    {"hosts line, second name", "127.0.0.1 a.test b.test", "https://b.test/x", kBlock},
    {"hosts line, own name", "127.0.0.1 localhost", "http://localhost/x", kNone},
    {"hosts line, commented out", "#0.0.0.0 ads.test", "https://ads.test/x", kNone},
    {"hosts line, pattern characters", "0.0.0.0 ads*.test", "https://adsx.test/x", kNone},
    {"hosts line, other address", "10.0.0.1 ads.test", "https://ads.test/x", kNone},
    // What never reaches the matcher.
    {"unknown option drops the filter", "||x.test^$script,frobnicate", "https://x.test/", kNone},
    {"csp leaves the matcher", "||x.test^$csp=script-src 'none'", "https://x.test/", kNone},
    {"popup leaves the matcher", "||x.test^$popup", "https://x.test/", kNone},
    {"cosmetic", "x.test##.ad", "https://x.test/", kNone},
    {"comment", "! ||x.test^", "https://x.test/", kNone},
    // Conditions on a fixed environment.
    {"false condition", "!#if env_firefox\n||x.test^\n!#endif", "https://x.test/", kNone},
    {"else branch", "!#if env_firefox\n||y.test^\n!#else\n||x.test^\n!#endif", "https://x.test/",
     kBlock},
    {"true condition", "!#if ext_ublock\n||x.test^\n!#endif", "https://x.test/", kBlock},
    {"after the block", "!#if env_safari\n||y.test^\n!#endif\n||x.test^", "https://x.test/",
     kBlock},
    {"nested false", "!#if env_chromium\n!#if env_mobile\n||x.test^\n!#endif\n!#endif",
     "https://x.test/", kNone},
    {"include ignored", "!#include other.txt\n||x.test^", "https://x.test/", kBlock},
};

// Takes each row from list text to answer: the list becomes an engine, the request is checked
// against it, and the single expected outcome is compared with every flag of the result, so a flag
// raised in addition fails the row as well.
TEST(FilterMatch, Options) {
  for (const MatchCase& c : kCases) {
    // The expectations below are the same source lines for all rows, so without the name a failure
    // would not tell which row it came from. The trace ends with the iteration and also covers
    // failures reported inside check.
    SCOPED_TRACE(c.name);
    // A new engine for every row keeps the lists apart. In a shared one, the exception or
    // $badfilter of one row would change the answers of others, as many of them use the same
    // hosts.
    Engine engine = engine_of(c.list);
    // If the URL cannot be made into a request, check records a failure and returns a default
    // result. A mistyped URL in a row that expects kNone therefore still fails instead of passing
    // because nothing matched.
    CheckResult r = check(engine, c.url, c.source, c.type, c.method);
    // An important block is still a block, so matched is expected for both. For an exception it
    // must be false even though a blocking filter fits: with "||x.test^" and "@@||x.test^$script",
    // a script is let through and only the exception flag tells why.
    EXPECT_EQ(r.matched, c.outcome == kBlock || c.outcome == kImportant);
    EXPECT_EQ(r.important, c.outcome == kImportant);
    // The flag reports an exception that overruled a block, not just one that fits. "@@||x.test^"
    // alone must leave it false, and so must an $important filter that wins over an exception.
    EXPECT_EQ(r.exception, c.outcome == kException);
    // No list in the table asks for a redirect, so none may appear in an answer.
    EXPECT_FALSE(r.redirect);
  }
}

// Long site lists are looked up by the host's parents rather than read entry by entry: the
// answers must stay those of a short list, the most specific entry deciding and of two equal
// ones the first listed.
TEST(FilterMatch, LongSiteListsAnswerAsShortOnes) {
  // Twelve harmless entries that make a site list long without changing what its meaningful
  // entries say.
  std::string filler;
  // Each entry brings its own leading bar, so the text can be put straight after an existing list:
  // "|f0.test" up to "|f11.test". The rows with f3, f7 and f11 check that these entries are found
  // too, and not just those at the front.
  for (int n = 0; n < 12; ++n) filler += "|f" + std::to_string(n) + ".test";
  // Entries that nest and contradict each other. For z.b.a.test there is no entry of its own, so
  // its parent ~b.a.test decides before a.test is reached and the filter does not apply;
  // c.b.a.test has its own entry and is let back in. Likewise ~mail.google.* is more specific than
  // google.*. The pair "x.y|~x.y" is equally specific, so its order here matters: swapped, the x.y
  // row would turn false.
  const std::string domains = "a.test|~b.a.test|c.b.a.test|google.*|~mail.google.*|x.y|~x.y";
  // One filter for each option that takes a site list: $domain looks at the page, while $to and
  // $denyallow look at the requested host. The host x.test and the types image and font keep the
  // three apart, so a row's answer comes from a single filter. The filler ends before
  // ",domain=site.test" because a comma starts a new option.
  const std::string list = "||x.test^$domain=" + domains + filler + "\n" +
                           "*$image,to=evil.test|~good.evil.test|tracker.*" + filler + "\n" +
                           "*$font,denyallow=cdn.test|fonts.*" + filler + ",domain=site.test\n";
  // One engine serves all the rows, which is sound because check takes it as const and the lines
  // of the list do not overlap.
  const Engine engine = engine_of(list);
  // A smaller row than MatchCase, since nothing here is important or excepted and a yes or no is
  // enough.
  struct Row {
    const char* url;
    const char* type;
    const char* page;
    // For font rows the sense is reversed: $denyallow spares the hosts it lists, so false means
    // that the entry was found and true that the host is in none of them.
    bool blocked;
  };
  const Row rows[] = {
      {"https://x.test/", "script", "https://a.test/", true},
      {"https://x.test/", "script", "https://z.a.test/", true},
      {"https://x.test/", "script", "https://b.a.test/", false},
      {"https://x.test/", "script", "https://z.b.a.test/", false},
      {"https://x.test/", "script", "https://c.b.a.test/", true},
      {"https://x.test/", "script", "https://f7.test/", true},
      {"https://x.test/", "script", "https://aa.test/", false},
      {"https://x.test/", "script", "https://www.google.co.uk/", true},
      {"https://x.test/", "script", "https://mail.google.com/", false},
      {"https://x.test/", "script", "https://x.y/", true},  // the first of two equal entries
      {"https://x.test/", "script", "https://test/", false},
      {"https://cdn.evil.test/p.gif", "image", kPage, true},
      {"https://good.evil.test/p.gif", "image", kPage, false},
      {"https://tracker.co.uk/p.gif", "image", kPage, true},
      {"https://f3.test/p.gif", "image", kPage, true},
      {"https://evil.tester/p.gif", "image", kPage, false},
      {"https://cdn.test/a.woff", "font", "https://site.test/", false},
      {"https://cdn.fonts.co.uk/a.woff", "font", "https://site.test/", false},
      {"https://s.f11.test/a.woff", "font", "https://site.test/", false},
      {"https://other.test/a.woff", "font", "https://site.test/", true},
  };
  for (const Row& row : rows) {
    // The URL and the page are printed because many rows share one URL and differ only in the
    // page.
    EXPECT_EQ(check(engine, row.url, row.page, row.type).matched, row.blocked)
        << row.url << " from " << row.page;
  }
}

// A regular expression without "^" may start inside a token, so none of its leading literals is
// a whole token of the URL; `$badfilter` cancels the filter with the same options in any order.
TEST(FilterMatch, RegexStartsAndBadfilterOptionSets) {
  // The regex rows pair a match inside a word with one at its start: "ads\.exam" has to be found
  // in loads.exam, where the URL's token is "loads", not "ads". The two rows beyond ASCII show
  // that a URL is matched in its percent-encoded form, so the raw bytes C3 A4 in a regex find
  // nothing and "%C3%A4" does. For $badfilter the options count as a set, without regard to order
  // or capitals, but the sets must be equal: $script,badfilter does not cancel $script,3p.
  const MatchCase cases[] = {
      {"regex inside a token", "/ads\\.exam/", "https://loads.exam/x", kBlock},
      {"regex inside a token, path", "/banner\\/top/", "https://x.test/mybanner/top", kBlock},
      {"regex at a token's start", "/ads\\.exam/", "https://ads.exam/x", kBlock},
      {"anchored regex", "/^https:\\/\\/ads\\./", "https://ads.test/", kBlock},
      {"anchored regex, other host", "/^https:\\/\\/ads\\./", "https://loads.test/", kNone},
      {"regex in any case", "/AdBanner\\d/", "https://a.test/ADBANNER7/", kBlock},
      {"regex of a counted repeat", "/^https:\\/\\/x\\.test\\/.{40,}$/",
       "https://x.test/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kBlock},
      {"regex of a counted repeat, short", "/^https:\\/\\/x\\.test\\/.{40,}$/",
       "https://x.test/aaaa", kNone},
      {"regex of a letter beyond ASCII", "/\xC3\xA4/", "https://a.test/\xC3\xA4", kNone},
      {"regex of a letter beyond ASCII, encoded", "/%C3%A4/", "https://a.test/\xC3\xA4", kBlock},
      {"badfilter, other option order", "||x.test^$script,3p\n||x.test^$3p,script,badfilter",
       "https://x.test/", kNone, "script", "https://o.test/"},
      {"badfilter, option names in capitals", "||x.test^$script,3p\n||x.test^$3P,Script,badfilter",
       "https://x.test/", kNone, "script", "https://o.test/"},
      {"badfilter first among the options", "||x.test^$script,3p\n||x.test^$badfilter,3p,script",
       "https://x.test/", kNone, "script", "https://o.test/"},
      {"badfilter of fewer options", "||x.test^$script,3p\n||x.test^$script,badfilter",
       "https://x.test/", kBlock, "script", "https://o.test/"},
      {"badfilter of other values", "||x.test^$domain=a.test\n||x.test^$domain=b.test,badfilter",
       "https://x.test/", kBlock, "script", "https://a.test/"},
      {"badfilter of a negated option", "||x.test^$~script\n||x.test^$~Script,badfilter",
       "https://x.test/", kNone, "image"},
      {"badfilter of the option not negated", "||x.test^$~script\n||x.test^$script,badfilter",
       "https://x.test/", kBlock, "image"},
      {"badfilter of an exception",
       "||x.test^\n@@||x.test^$script,1p\n@@||x.test^$1p,script,badfilter", "https://x.test/",
       kBlock, "script", "https://x.test/"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is a temporary that is gone after this statement; what follows reads only the
    // flags of the result.
    CheckResult r = check(engine_of(c.list), c.url, c.source, c.type, c.method);
    // Unlike in Options, kImportant is not counted as a match here. No row uses it, and one that
    // did would fail although the request was blocked.
    EXPECT_EQ(r.matched, c.outcome == kBlock);
    // None of these rows expects an exception, so the flag must stay false throughout. That
    // matters most in the last row, where the exception is cancelled and the plain block has to
    // stand as if it had never been listed.
    EXPECT_EQ(r.exception, c.outcome == kException);
  }
}

// The value of a condition cannot be asked for directly, so each expression guards a single filter
// and the filter's effect shows whether the condition held.
TEST(FilterMatch, ConditionExpressions) {
  struct Case {
    const char* expression;
    // A malformed condition counts as false rather than as an error: a dangling "&&", an unclosed
    // bracket and an empty expression all drop the lines they guard, even where the readable part,
    // env_chromium, is true.
    bool holds;
  } cases[] = {
      {"env_chromium", true},
      {"ext_ublock", true},
      {"env_firefox", false},
      {"cap_html_filtering", false},
      {"!env_mobile", true},
      {"env_chromium && !env_mobile", true},
      {"env_firefox || ext_ublock", true},
      {"(env_firefox || env_safari) && ext_ublock", false},
      {"!(env_firefox)", true},
      {"env_chromium &&", false},
      {"(env_chromium", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The first literal is made a std::string because two character pointers cannot be added. For
    // "!env_mobile" the list reads "!#if !env_mobile", then the filter, then "!#endif".
    std::string list = std::string("!#if ") + c.expression + "\n||x.test^\n!#endif";
    Engine engine = engine_of(list);
    // The page is left empty since the filter has no option that looks at it; the condition alone
    // decides the answer.
    EXPECT_EQ(check(engine, "https://x.test/", "", "script").matched, c.holds) << c.expression;
  }
}

// Each line of a list falls into exactly one class, so the six counts must add up to the lines: 2
// + 2 + 1 + 2 + 1 + 5 = 13. A line added to the text below needs both its class and the total
// raised.
TEST(FilterMatch, LinesAreClassified) {
  FilterSet set(true);
  // The literals join into one text. The line break at its very end closes the last line and does
  // not begin a fourteenth.
  ListMetadata meta = set.add_list(
      "[List 2.0]\n! Title: Test list\n\n||a.test^\n@@||b.test^\nx.test##.ad\n"
      "x.test##+js(noeval)\n||c.test^$csp=default-src\n||d.test^$nonsense\n"
      "!#if env_firefox\n||e.test^\n!#endif\n/(?!x)y/\n");
  EXPECT_EQ(meta.lines, 13u);
  // The block for a.test and the exception for b.test: exceptions count as network filters too.
  EXPECT_EQ(meta.network, 2u);
  // The element-hiding line and the "+js" line, which share the "##" mark.
  EXPECT_EQ(meta.cosmetic, 2u);
  // The $csp line, which is understood but is not for the matcher, so it is kept apart from the
  // unsupported ones.
  EXPECT_EQ(meta.other, 1u);
  // The filter with the unknown option and the regular expression with a lookahead.
  EXPECT_EQ(meta.unsupported, 2u);
  // The filter for e.test, dropped since env_firefox is false. A line inside a false block is
  // counted here whatever it holds.
  EXPECT_EQ(meta.skipped, 1u);
  // More than lines marked as comments: the bracketed header, the title, the blank line, and the
  // "!#if" and "!#endif" lines.
  EXPECT_EQ(meta.comments, 5u);
  // The title is taken from the "! Title:" line, which is still counted among the comments.
  EXPECT_EQ(meta.title, "Test list");
}

// Hosts-file lines go through the same counts as filters, and here too the classes add up to the
// lines: 5 + 2 + 1 = 8.
TEST(FilterMatch, HostsFileLinesAreClassified) {
  ListMetadata meta = FilterSet().add_list(
      "# hosts\n#0.0.0.0 off.test\n127.0.0.1 localhost\n::1 localhost ip6-localhost\n"
      "0.0.0.0 a.test\n0.0.0.0 b.test c.test # two\n0.0.0.0 0.0.0.0\n10.1.1.1 d.test\n");
  EXPECT_EQ(meta.lines, 8u);
  EXPECT_EQ(meta.comments, 5u);
  EXPECT_EQ(meta.network, 2u);
  // The line for 10.1.1.1. It gives a name a real address instead of a null or loopback one, so it
  // is no request to block.
  EXPECT_EQ(meta.unsupported, 1u);
}

// The two ends of the range: an engine that was given no list must still answer, and texts that
// are no web request must be refused before any engine sees them.
TEST(FilterMatch, EmptyEngineAndBadRequests) {
  Engine empty;
  auto request = Request::make("https://x.test/", "", "script");
  // Stops the test here on failure, as the next statement dereferences the request. An empty
  // source is allowed, unlike an empty URL.
  ASSERT_TRUE(request);
  EXPECT_FALSE(empty.check(*request).matched);
  // An empty text, a text without a scheme, and two well-formed URLs whose schemes are not matched
  // against filters. The tables above show http, https and wss being accepted.
  for (const char* url : {"", "not a url", "file:///etc/passwd", "data:text/plain,x"}) {
    // Request::make is called directly because the check helper expects a valid request and would
    // record a failure for each of these.
    EXPECT_FALSE(Request::make(url, "", "script")) << url;
  }
}

}  // namespace
}  // namespace qm::shields::filters
