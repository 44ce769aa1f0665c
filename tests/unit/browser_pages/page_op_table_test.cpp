/*
 * Checks the table of page ops as data, then the gate built on it. The first tests walk the rows
 * for sound names, handlers and pages, and hold them against a list of privileged ops written out
 * here, so widening a row's access fails until that list is changed too. Others compare
 * page_op_allowed with the rows for the internal pages and for names that match nothing. The last
 * test calls unknown ops through a fixture to see that the gate is applied in a real call.
 */
#include "browser/pageops/page_op_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "browser/pages/internal_pages.h"
#include "pages_fixture.h"

namespace qm::browser {
namespace {

bool known_page(std::string_view page) {
  return std::find(kInternalPageNames.begin(), kInternalPageNames.end(), page) !=
         kInternalPageNames.end();
}

TEST(PageOpTable, EveryRowHasAUniqueNameAHandlerAndKnownPages) {
  std::set<std::string_view> names;
  for (const PageOpRow& row : page_op_rows()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_FALSE(row.name.empty());
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    EXPECT_NE(row.handler, nullptr);
    // The first slot must name a page; later slots may be empty, as the loop below allows.
    ASSERT_FALSE(row.pages[0].empty()) << "no page may call it";
    for (std::string_view page : row.pages)
      EXPECT_TRUE(page.empty() || page == kEveryPage || known_page(page)) << page;
    // The wildcard stands alone: a page named next to it would suggest a limit that does not hold.
    if (row.pages[0] == kEveryPage) {
      EXPECT_TRUE(row.pages[1].empty());
    }
  }
}

// What writes the user's data, clears it, opens files or fetches for a page belongs to the one
// page that shows it; only reading ops and opening a link are open to every internal page.
TEST(PageOpTable, PrivilegedOpsAreTiedToTheirPage) {
  const std::map<std::string_view, std::string_view> privileged = {
      {"set", "settings"},
      {"site_set", "settings"},
      {"clear_data", "settings"},
      {"import", "settings"},
      {"set_default_browser", "settings"},
      {"history_delete", "history"},
      {"history_clear", "history"},
      {"bookmark_add", "bookmarks"},
      {"bookmark_edit", "bookmarks"},
      {"bookmark_move", "bookmarks"},
      {"bookmark_remove", "bookmarks"},
      {"download_open", "downloads"},
      {"download_reveal", "downloads"},
      {"download_remove", "downloads"},
      {"download_retry", "downloads"},
      {"source", "source"},
  };
  // An upper bound: a row open to every page must be one of these, but the test does not ask that
  // all four are.
  const std::set<std::string_view> everywhere = {"settings", "open", "bookmarks", "downloads"};
  std::size_t seen = 0;
  for (const PageOpRow& row : page_op_rows()) {
    SCOPED_TRACE(std::string(row.name));
    if (row.pages[0] == kEveryPage) {
      EXPECT_TRUE(everywhere.count(row.name));
    }
    auto own = privileged.find(row.name);
    if (own == privileged.end()) continue;
    ++seen;
    // Tries each internal page, so an op must be allowed from its own page and refused from the
    // rest: download_open passes from downloads and fails from history.
    for (std::string_view page : kInternalPageNames)
      EXPECT_EQ(page_op_allowed(row.name, page), page == own->second) << page;
  }
  // The loop goes by rows, so a privileged op that was renamed or dropped would otherwise go
  // unnoticed.
  EXPECT_EQ(seen, privileged.size()) << "a privileged op is no row";
}

TEST(PageOpTable, OnlyRowsFromTheirPagesAreAllowed) {
  for (const PageOpRow& row : page_op_rows()) {
    for (std::string_view page : kInternalPageNames) {
      // Worked out from the row itself, as a second opinion to hold page_op_allowed against.
      const bool listed = std::any_of(row.pages.begin(), row.pages.end(), [&](std::string_view p) {
        return p == kEveryPage || p == page;
      });
      EXPECT_EQ(page_op_allowed(row.name, page), listed) << row.name << " from " << page;
    }
    // No page outside the six, whatever the row says.
    for (const char* page : {"", "*", "chrome", "Settings", "settings.html"})
      EXPECT_FALSE(page_op_allowed(row.name, page)) << row.name << " from " << page;
  }
  // Names are compared byte for byte: another case, a chrome op, a prefix, nothing.
  for (const char* op : {"History", "navigate", "download", "", "settings "})
    EXPECT_FALSE(page_op_allowed(op, "settings")) << op;
}

TEST(PageOpTable, AnOpThatIsNoRowIsForbiddenAndRunsNothing) {
  testing::PagesFixture f;
  for (const char* op : {"navigate", "History", ""}) {
    SCOPED_TRACE(op);
    // The fixture is shared by the three names, so the log is emptied to show only what this call
    // did.
    f.log->calls.clear();
    EXPECT_EQ(f.call(op, nlohmann::json{{"what", "all"}}), core::Answer::error("forbidden"));
    EXPECT_TRUE(f.log->taken().empty());
  }
}

}  // namespace
}  // namespace qm::browser
