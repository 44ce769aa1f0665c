#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "browser/model/op_args.h"
#include "browser/pageops/page_op_context.h"
#include "browser/windows/chrome_state.h"
#include "core/commands/invocation.h"

// Shared by the op files of this folder only.
namespace qm::browser::pageops {

using Json = nlohmann::json;
using browser::OpArgs;
using browser::push_all_chrome_states;

// Posts `step` to the UI thread and waits until it has run, at most the context's limit: the
// page reads the changed state only after the answer. The posting error, or "timeout" (the
// step still runs later).
util::Status run_on_ui_and_wait(PageOpContext& context, std::function<void()> step);

// Waits for `start(done)` to call done, at most the context's limit; false on time-out.
bool wait_for(PageOpContext& context, const std::function<void(std::function<void()> done)>& start);

core::Answer null_answer();
core::Answer json_answer(const Json& value);

// The ops, by page.
core::Answer op_settings(PageOpContext&, const OpArgs&);
core::Answer op_set_lang(PageOpContext&, const OpArgs&);
core::Answer op_set(PageOpContext&, const OpArgs&);
core::Answer op_site_set(PageOpContext&, const OpArgs&);
core::Answer op_sites(PageOpContext&, const OpArgs&);
core::Answer op_clear_data(PageOpContext&, const OpArgs&);
core::Answer op_set_default_browser(PageOpContext&, const OpArgs&);
core::Answer op_import_sources(PageOpContext&, const OpArgs&);
core::Answer op_import(PageOpContext&, const OpArgs&);
core::Answer op_open(PageOpContext&, const OpArgs&);

core::Answer op_newtab(PageOpContext&, const OpArgs&);
core::Answer op_source(PageOpContext&, const OpArgs&);
core::Answer op_top_sites(PageOpContext&, const OpArgs&);
core::Answer op_history(PageOpContext&, const OpArgs&);
core::Answer op_history_delete(PageOpContext&, const OpArgs&);
core::Answer op_history_clear(PageOpContext&, const OpArgs&);

core::Answer op_bookmarks(PageOpContext&, const OpArgs&);
core::Answer op_bookmark_add(PageOpContext&, const OpArgs&);
core::Answer op_bookmark_edit(PageOpContext&, const OpArgs&);
core::Answer op_bookmark_move(PageOpContext&, const OpArgs&);
core::Answer op_bookmark_remove(PageOpContext&, const OpArgs&);

core::Answer op_downloads(PageOpContext&, const OpArgs&);
core::Answer op_download_open(PageOpContext&, const OpArgs&);
core::Answer op_download_reveal(PageOpContext&, const OpArgs&);
core::Answer op_download_remove(PageOpContext&, const OpArgs&);
core::Answer op_download_retry(PageOpContext&, const OpArgs&);

}  // namespace qm::browser::pageops
