#include "browser/tabs/page_reports.h"

#include <gtest/gtest.h>

namespace qm::browser {
namespace {

TEST(PageReports, ReadsTheThreeShapes) {
  EXPECT_EQ(parse_page_report(R"({"u":"https://a.test/x.js","t":"script","p":"https://b.test/"})"),
            PageReport(FailedRequest{"https://a.test/x.js", "script"}));
  EXPECT_EQ(
      parse_page_report(R"({"drm":"denied","ks":"com.widevine.alpha","d":"NotSupportedError"})"),
      PageReport(DrmReport{"denied", "com.widevine.alpha", "NotSupportedError"}));
  EXPECT_EQ(parse_page_report(R"({"drm":"challenge","ks":"","d":""})"),
            PageReport(DrmReport{"challenge", "", ""}));
  EXPECT_EQ(parse_page_report(R"({"probe":{"title":"T","adSlotsVisible":2}})"),
            PageReport(ProbeReport{R"({"adSlotsVisible":2,"title":"T"})"}));
}

TEST(PageReports, RefusesAnythingElse) {
  const std::string long_url = "https://a.test/" + std::string(1986, 'x');  // 2001 characters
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
  EXPECT_TRUE(parse_page_report(R"({"u":")" + wide + R"(","t":"image","p":""})").has_value());
}

TEST(PageReports, BudgetCapsEachKindPerPageUntilReset) {
  PageReportBudget budget;
  const PageReport failed = FailedRequest{"https://a.test/", "image"};
  const PageReport drm = DrmReport{"access", "", ""};
  const PageReport probe = ProbeReport{"{}"};
  for (std::size_t i = 0; i < PageReportBudget::kFailedRequests; ++i)
    ASSERT_TRUE(budget.admit(failed));
  EXPECT_FALSE(budget.admit(failed));
  for (std::size_t i = 0; i < PageReportBudget::kDrmReports; ++i) ASSERT_TRUE(budget.admit(drm));
  EXPECT_FALSE(budget.admit(drm));
  EXPECT_TRUE(budget.admit(probe));
  EXPECT_FALSE(budget.admit(probe));
  budget.reset();
  EXPECT_TRUE(budget.admit(failed));
  EXPECT_TRUE(budget.admit(probe));
}

}  // namespace
}  // namespace qm::browser
