/*
 * Decides from a fixed table which internal page may call which operation. A call passes only if
 * the operation has a row, the page is a known internal page and the row admits that page.
 */
#include "browser/commands/page_op_table.h"

#include <algorithm>
#include <array>

#include "browser/pages/internal_pages.h"

namespace qm::browser {
namespace {

// A marker in the table only; it widens a row to the known internal pages, not to arbitrary page
// strings.
constexpr std::string_view kEveryPage = "*";

struct PageOpRow {
  std::string_view op;
  std::array<std::string_view, 2> pages;  // kEveryPage, or one or two page names
};

// The array size is written out, so it must grow with a new row. An operation without a row is
// refused.
constexpr std::array<PageOpRow, 26> kRows = {{
    {"settings", {kEveryPage, {}}},
    {"open", {kEveryPage, {}}},
    {"set_lang", {"newtab", "settings"}},
    {"set", {"settings", {}}},
    {"site_set", {"settings", {}}},
    {"sites", {"settings", {}}},
    {"clear_data", {"settings", {}}},
    {"set_default_browser", {"settings", {}}},
    {"import_sources", {"settings", {}}},
    {"import", {"settings", {}}},
    {"newtab", {"newtab", {}}},
    {"top_sites", {"newtab", {}}},
    {"history", {"history", "newtab"}},
    {"history_delete", {"history", {}}},
    {"history_clear", {"history", {}}},
    {"bookmarks", {kEveryPage, {}}},
    {"bookmark_add", {"bookmarks", {}}},
    {"bookmark_edit", {"bookmarks", {}}},
    {"bookmark_move", {"bookmarks", {}}},
    {"bookmark_remove", {"bookmarks", {}}},
    {"downloads", {kEveryPage, {}}},
    {"download_open", {"downloads", {}}},
    {"download_reveal", {"downloads", {}}},
    {"download_remove", {"downloads", {}}},
    {"download_retry", {"downloads", {}}},
    {"source", {"source", {}}},
}};

}  // namespace

bool page_op_allowed(std::string_view op, std::string_view page) {
  auto row =
      std::find_if(kRows.begin(), kRows.end(), [&](const PageOpRow& r) { return r.op == op; });
  if (row == kRows.end()) return false;
  // This test must come before the row's match, since a kEveryPage row would otherwise accept any
  // page string.
  if (std::find(kInternalPageNames.begin(), kInternalPageNames.end(), page) ==
      kInternalPageNames.end())
    return false;
  // For example, "history" from "newtab" matches the row's second name, while "history_delete"
  // from "newtab" matches nothing and is refused.
  return std::any_of(row->pages.begin(), row->pages.end(),
                     [&](std::string_view p) { return p == kEveryPage || p == page; });
}

}  // namespace qm::browser
