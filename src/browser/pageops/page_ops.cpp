/*
 * Runs an internal page's operation by name: the name is searched in a constant table, the JSON
 * text is parsed, and the handler's answer goes back unchanged. Which page is calling is not
 * looked at here, so that has to be settled before the call.
 */
#include "browser/pageops/page_ops.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "browser/pageops/op_helpers.h"

namespace qm::browser {

namespace {

using namespace pageops;

constexpr std::pair<std::string_view, PageOp> kOps[] = {
    {"settings", op_settings},
    {"open", op_open},
    {"set_lang", op_set_lang},
    {"set", op_set},
    {"site_set", op_site_set},
    {"sites", op_sites},
    {"clear_data", op_clear_data},
    {"set_default_browser", op_set_default_browser},
    {"import_sources", op_import_sources},
    {"import", op_import},
    {"newtab", op_newtab},
    {"top_sites", op_top_sites},
    {"history", op_history},
    {"history_delete", op_history_delete},
    {"history_clear", op_history_clear},
    {"bookmarks", op_bookmarks},
    {"bookmark_add", op_bookmark_add},
    {"bookmark_edit", op_bookmark_edit},
    {"bookmark_move", op_bookmark_move},
    {"bookmark_remove", op_bookmark_remove},
    {"downloads", op_downloads},
    {"download_open", op_download_open},
    {"download_reveal", op_download_reveal},
    {"download_remove", op_download_remove},
    {"download_retry", op_download_retry},
    {"source", op_source},
};

}  // namespace

// The text is parsed only after a name has matched, so an unknown op answers "forbidden" whatever
// its arguments hold.
core::Answer run_page_op(PageOpContext& context, const std::string& op,
                         const std::string& args_json) {
  for (const auto& [name, run] : kOps) {
    if (name != op) continue;
    // Arguments that do not parse read as null: every argument then takes its default.
    Json args = Json::parse(args_json, nullptr, false);
    // The parse is told not to throw, so text such as "{" comes back as a discarded value, which
    // is swapped for a plain null before the handler sees it.
    if (args.is_discarded()) args = nullptr;
    return run(context, args);
  }
  return core::Answer::error("forbidden");
}

}  // namespace qm::browser
