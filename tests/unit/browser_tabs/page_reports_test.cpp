/*
 * Checks how text posted by a page becomes a typed report or is refused, and how many reports one
 * page load may make. Parsing is strict: the members, their types and their lengths must fit a
 * known shape, or there is no value at all. A key may travel beside the report, and the parser
 * hands it back without judging it. The budget is separate from parsing and counts by kind of
 * report.
 */
#include "browser/tabs/page_reports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qm::browser {
namespace {

// The report of a message that carries no key.
std::optional<PageReport> parse_page_report(std::string_view text) {
  // A missing key and an empty one both read as "". A message with a real key yields nothing here,
  // so test keyed messages with the parser itself.
  auto keyed = parse_keyed_page_report(text);
  if (!keyed || !keyed->key.empty()) return std::nullopt;
  return keyed->report;
}

TEST(PageReports, ReadsTheThreeShapes) {
  EXPECT_EQ(parse_page_report(R"({"u":"https://a.test/x.js","t":"script","p":"https://b.test/"})"),
            PageReport(FailedRequest{"https://a.test/x.js", "script"}));
  EXPECT_EQ(
      parse_page_report(R"({"drm":"denied","ks":"com.widevine.alpha","d":"NotSupportedError"})"),
      PageReport(DrmReport{"denied", "com.widevine.alpha", "NotSupportedError"}));
  EXPECT_EQ(parse_page_report(R"({"drm":"challenge","ks":"","d":""})"),
            PageReport(DrmReport{"challenge", "", ""}));
  // The probe is kept as JSON text written out anew with its members sorted: "title" comes first
  // in the message and last in the report.
  EXPECT_EQ(parse_page_report(R"({"probe":{"title":"T","adSlotsVisible":2}})"),
            PageReport(ProbeReport{R"({"adSlotsVisible":2,"title":"T"})"}));
}

TEST(PageReports, RefusesAnythingElse) {
  const std::string long_url = "https://a.test/" + std::string(1986, 'x');  // 2001 characters
  // A missing member is refused just like an extra one, and so are text after the object and the
  // byte 0xff, which cannot occur in UTF-8.
  const std::vector<std::string> rows = {
      "",
      "null",
      "[]",
      R"("find")",
      R"({"u":"https://a.test/","t":"font","p":""})",
      R"({"u":"","t":"image","p":""})",
      R"({"u":"https://a.test/","t":"image"})",
      R"({"u":"https://a.test/","t":"image","p":"","x":1})",
      R"({"u":1,"t":"image","p":""})",
      R"({"u":")" + long_url + R"(","t":"image","p":""})",
      R"({"drm":"granted","ks":"","d":""})",
      R"({"drm":"access","ks":")" + std::string(65, 'k') + R"(","d":""})",
      R"({"drm":"access","ks":"","d":")" + std::string(121, 'd') + R"("})",
      R"({"find":12})",  // the find count is the engine's, never the page's
      R"({"find":-1})",
      R"({"find":1.5})",
      R"({"find":"3"})",
      R"({"find":1,"probe":{}})",
      R"({"probe":[]})",
      "{\"find\":1}trailing",
      "{\"u\":\"https://a.test/\xff\",\"t\":\"image\",\"p\":\"\"}",
  };
  for (const auto& text : rows) EXPECT_FALSE(parse_page_report(text).has_value()) << text;
  // Limits count characters as the page does, not bytes.
  const std::string wide = "https://a.test/" + std::string(600, 'x') + [] {
    std::string s;
    for (int i = 0; i < 1385; ++i) s += "\xc3\xa9";  // é: two bytes, one character
    return s;
  }();
  // 15 + 600 + 1385 makes 2000 characters, which pass, although they take 3385 bytes. One
  // character more is refused, as the long URL above shows.
  EXPECT_TRUE(parse_page_report(R"({"u":")" + wide + R"(","t":"image","p":""})").has_value());
}

// The tab's scripts add their page load's key to the same shapes.
TEST(PageReports, KeyedReportsCarryTheirKey) {
  // The key may stand first or last among the members. It has to be a string, and a key with no
  // report beside it is refused.
  struct Row {
    std::string text;
    std::optional<std::string> key;  // none: refused
  } rows[] = {
      {R"({"k":"ab12","u":"https://a.test/","t":"image","p":""})", "ab12"},
      {R"({"drm":"access","ks":"","d":"","k":""})", ""},
      {R"({"u":"https://a.test/","t":"image","p":""})", ""},
      {R"({"probe":{},"k":"ab"})", "ab"},
      {R"({"k":7,"u":"https://a.test/","t":"image","p":""})", std::nullopt},
      {R"({"k":")" + std::string(65, 'a') + R"(","u":"https://a.test/","t":"image","p":""})",
       std::nullopt},
      {R"({"k":"ab","u":"https://a.test/","t":"font","p":""})", std::nullopt},
      {R"({"k":"ab"})", std::nullopt},
      {R"(["k"])", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = parse_keyed_page_report(r.text);
    // Stops the test on a mismatch, so the key below is not read from a row that expects a
    // refusal.
    ASSERT_EQ(got.has_value(), r.key.has_value()) << r.text;
    if (got) {
      EXPECT_EQ(got->key, *r.key) << r.text;
    }
  }
  EXPECT_EQ(
      parse_keyed_page_report(R"({"k":"ab","u":"https://a.test/x","t":"ping","p":""})")->report,
      PageReport(FailedRequest{"https://a.test/x", "ping"}));
}

TEST(PageReports, BudgetCapsEachKindPerPageUntilReset) {
  PageReportBudget budget;
  const PageReport failed = FailedRequest{"https://a.test/", "image"};
  const PageReport drm = DrmReport{"access", "", ""};
  const PageReport probe = ProbeReport{"{}"};
  for (std::size_t i = 0; i < PageReportBudget::kFailedRequests; ++i)
    ASSERT_TRUE(budget.admit(failed));
  // Using up one kind leaves the others untouched: the DRM reports and the single probe still have
  // their full allowance.
  EXPECT_FALSE(budget.admit(failed));
  for (std::size_t i = 0; i < PageReportBudget::kDrmReports; ++i) ASSERT_TRUE(budget.admit(drm));
  EXPECT_FALSE(budget.admit(drm));
  EXPECT_TRUE(budget.admit(probe));
  EXPECT_FALSE(budget.admit(probe));
  // One reset renews the allowance of failed requests and probes together.
  budget.reset();
  EXPECT_TRUE(budget.admit(failed));
  EXPECT_TRUE(budget.admit(probe));
}

}  // namespace
}  // namespace qm::browser
