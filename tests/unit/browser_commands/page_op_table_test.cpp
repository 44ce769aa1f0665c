/*
 * Pins down which built-in browser pages may use which op, by checking each op name against each
 * of the six pages. A row's string of marks gives the expected answers, so one table shows both
 * what is accepted and what is refused. Names must match exactly, including case.
 */
#include "browser/commands/page_op_table.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::browser {
namespace {

// The columns: newtab, history, bookmarks, downloads, settings, source.
constexpr const char* kPages[] = {"newtab",    "history",  "bookmarks",
                                  "downloads", "settings", "source"};

struct Row {
  const char* op;
  // The loop reads positions 0 to 5, so a row needs six marks. "xx...." for history means accepted
  // from newtab and history, refused from the other four.
  const char* allowed;  // one mark per page, in kPages order
};

TEST(PageOpTable, EachOpIsAcceptedFromItsPagesOnly) {
  const Row rows[] = {
      {"settings", "xxxxxx"},
      {"open", "xxxxxx"},
      {"set_lang", "x...x."},
      {"set", "....x."},
      {"site_set", "....x."},
      {"sites", "....x."},
      {"clear_data", "....x."},
      {"set_default_browser", "....x."},
      {"import_sources", "....x."},
      {"import", "....x."},
      {"newtab", "x....."},
      {"top_sites", "x....."},
      {"history", "xx...."},
      {"history_delete", ".x...."},
      {"history_clear", ".x...."},
      {"bookmarks", "xxxxxx"},
      {"bookmark_add", "..x..."},
      {"bookmark_edit", "..x..."},
      {"bookmark_move", "..x..."},
      {"bookmark_remove", "..x..."},
      {"downloads", "xxxxxx"},
      {"download_open", "...x.."},
      {"download_reveal", "...x.."},
      {"download_remove", "...x.."},
      {"download_retry", "...x.."},
      {"source", ".....x"},
      // Not ops: another case, a chrome op, an empty name, a prefix.
      {"History", "......"},
      {"navigate", "......"},
      {"", "......"},
      {"download", "......"},
  };
  for (const auto& r : rows) {
    // The bound is the length of kPages: a new page needs a higher bound and one more mark in each
    // row.
    for (int p = 0; p < 6; ++p) {
      SCOPED_TRACE(std::string(r.op) + " from " + kPages[p]);
      EXPECT_EQ(page_op_allowed(r.op, kPages[p]), r.allowed[p] == 'x');
    }
  }
  // Since "settings" is open to the six pages, a refusal here can only come from the page name.
  EXPECT_FALSE(page_op_allowed("settings", ""));
  EXPECT_FALSE(page_op_allowed("settings", "chrome"));
}

}  // namespace
}  // namespace qm::browser
