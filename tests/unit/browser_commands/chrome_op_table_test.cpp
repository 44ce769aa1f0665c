/*
 * Checks the chrome op table as data and by running its worker rows on a fixture. Menu entries
 * refer to ops by name and carry their arguments as text, so renaming an op or mistyping its
 * arguments shows up here instead of when the menu item is chosen.
 */
#include "browser/commands/chrome_op_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browser/menu/browser_menu.h"
#include "browser/model/op_args.h"
#include "chrome_fixture.h"

namespace qm::browser::testing {
namespace {

TEST(ChromeOpTable, EveryRowHasAUniqueNameAndAHandlerAndIsFoundByItsNameOnly) {
  std::set<std::string_view> names;
  for (const ChromeOpRow& row : chrome_op_rows()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_FALSE(row.name.empty());
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    EXPECT_NE(row.handler, nullptr);
    // Compares addresses: the lookup must return this very row, which would also fail for a later
    // row hidden behind an earlier one of the same name.
    EXPECT_EQ(find_chrome_op(row.name), &row);
    EXPECT_EQ(find_chrome_op(std::string(row.name) + " "), nullptr);
  }
  for (const char* other : {"", "Init", "history", "settings"})
    EXPECT_EQ(find_chrome_op(other), nullptr) << other;
}

// A row off the UI thread must not reach a window or view, and pushes nothing: only the UI
// thread may.
TEST(ChromeOpTable, WorkerRowsTouchNoWindowOrView) {
  for (const ChromeOpRow& row : chrome_op_rows()) {
    if (row.thread != ChromeOpThread::worker) continue;
    SCOPED_TRACE(std::string(row.name));
    ChromeFixture f;
    EXPECT_FALSE(row.pushes_state);
    // One argument object serves all worker rows, carrying both a tab id and a query text.
    f.op("browser-1", std::string(row.name), R"({"id":"btab-1-2","q":"x"})");
    EXPECT_EQ(f.host.calls, std::vector<std::string>{});
    EXPECT_EQ(f.pushes(), std::vector<std::string>{});
  }
}

TEST(ChromeOpTable, EveryMenuOpNamesAUiRowWithArgumentsThatParse) {
  std::set<std::string_view> ids;
  for (const MenuOp& m : menu_op_rows()) {
    SCOPED_TRACE(std::string(m.id));
    EXPECT_TRUE(ids.insert(m.id).second) << "listed twice";
    const ChromeOpRow* row = find_chrome_op(m.op);
    // An ASSERT, since the row is dereferenced on the next line.
    ASSERT_NE(row, nullptr) << m.op << " is no chrome op";
    EXPECT_EQ(row->thread, ChromeOpThread::ui);
    // With exceptions turned off, malformed text gives a discarded value, which is neither null
    // nor an object, so the expectation below fails instead of the parse throwing.
    const auto args = nlohmann::json::parse(m.args, nullptr, false);
    EXPECT_TRUE(args.is_null() || args.is_object()) << m.args;
  }
}

}  // namespace
}  // namespace qm::browser::testing
