/*
 * Maps each operation name to its handler and to the pages that may call it, through one constant
 * table. Both the permission question and the run look up the row by name. The run does not ask
 * the permission question itself, so page_op_allowed has to be answered before run_page_op is
 * called. Arguments arrive as JSON text and are parsed between the lookup and the handler.
 */
#include "browser/pageops/page_op_table.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "browser/pageops/op_helpers.h"
#include "browser/pages/internal_pages.h"

namespace qm::browser {
namespace {

using namespace pageops;

// A row for a single page leaves its second slot as an empty string. That slot can't match,
// because page_op_allowed first requires one of the known page names.
constexpr PageOpRow kRows[] = {
    {"settings", {kEveryPage, {}}, op_settings},
    {"open", {kEveryPage, {}}, op_open},
    {"set_lang", {"newtab", "settings"}, op_set_lang},
    {"set", {"settings", {}}, op_set},
    {"site_set", {"settings", {}}, op_site_set},
    {"sites", {"settings", {}}, op_sites},
    {"clear_data", {"settings", {}}, op_clear_data},
    {"set_default_browser", {"settings", {}}, op_set_default_browser},
    {"import_sources", {"settings", {}}, op_import_sources},
    {"import", {"settings", {}}, op_import},
    {"newtab", {"newtab", {}}, op_newtab},
    {"top_sites", {"newtab", {}}, op_top_sites},
    {"history", {"history", "newtab"}, op_history},
    {"history_delete", {"history", {}}, op_history_delete},
    {"history_clear", {"history", {}}, op_history_clear},
    {"bookmarks", {kEveryPage, {}}, op_bookmarks},
    {"bookmark_add", {"bookmarks", {}}, op_bookmark_add},
    {"bookmark_edit", {"bookmarks", {}}, op_bookmark_edit},
    {"bookmark_move", {"bookmarks", {}}, op_bookmark_move},
    {"bookmark_remove", {"bookmarks", {}}, op_bookmark_remove},
    {"downloads", {kEveryPage, {}}, op_downloads},
    {"download_open", {"downloads", {}}, op_download_open},
    {"download_reveal", {"downloads", {}}, op_download_reveal},
    {"download_remove", {"downloads", {}}, op_download_remove},
    {"download_retry", {"downloads", {}}, op_download_retry},
    {"source", {"source", {}}, op_source},
};

// Compares exactly and answers null for an unknown name. The pointer aims into the constant table,
// so it stays valid while the program runs.
const PageOpRow* find_row(std::string_view op) {
  auto row = std::find_if(std::begin(kRows), std::end(kRows),
                          [&](const PageOpRow& r) { return r.name == op; });
  return row == std::end(kRows) ? nullptr : row;
}

}  // namespace

std::span<const PageOpRow> page_op_rows() {
  return kRows;
}

bool page_op_allowed(std::string_view op, std::string_view page) {
  const PageOpRow* row = find_row(op);
  if (!row) return false;
  // Without this test a wildcard row would admit any text as a page: "open" from "foo" stops here,
  // while "open" from "history" goes on and matches the wildcard.
  if (std::find(kInternalPageNames.begin(), kInternalPageNames.end(), page) ==
      kInternalPageNames.end())
    return false;
  return std::any_of(row->pages.begin(), row->pages.end(),
                     [&](std::string_view p) { return p == kEveryPage || p == page; });
}

core::Answer run_page_op(PageOpContext& context, std::string_view op,
                         const std::string& args_json) {
  const PageOpRow* row = find_row(op);
  if (!row) return core::Answer::error("forbidden");
  const nlohmann::json args = parse_op_args(args_json);
  return row->handler(context, OpArgs(args));
}

}  // namespace qm::browser
