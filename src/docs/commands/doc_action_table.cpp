/*
 * Maps action names to handlers that run on one document. Each handler gets the shared parts and a
 * label and hands the work on to the subsystem that owns it. Lookup, listing and running all read
 * the same fixed table, so a row added there is at once found, listed and runnable.
 */
#include "docs/commands/doc_action_table.h"

#include <algorithm>

#include "core/app.h"
#include "docs/closing/doc_closing.h"
#include "docs/export/doc_exports.h"
#include "docs/menu/doc_menu_command.h"
#include "docs/opening/doc_opener.h"
#include "docs/state/docs_state.h"
#include "docs/windows/doc_window_host.h"
#include "docs/writeback/write_back.h"
#include "offline/api/offline_runtime.h"
#include "util/worker_pool.h"

namespace qm::docs {
namespace {

using Parts = DocActionParts;
using Label = std::string;

// A new document of the same kind as this one, through the session gate.
void new_same_kind(const Parts& p, const Label& label) {
  // The lock lives only in the inner block, so the record is free again before the gate is called.
  // A label without a record leaves the extension empty, and the choice of kind is then made from
  // that empty text.
  std::string ext;
  {
    auto open = p.docs.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) ext = it->second.ext;
  }
  p.gate.new_untitled_document_gated(p.app, same_kind_ext(ext));
}

// The lambdas capture nothing, which lets them become plain function pointers in a constexpr
// table; whatever a handler needs has to come through the parts or the label.
constexpr DocActionRow kRows[] = {
    {"new", new_same_kind},
    {"open", [](const Parts& p, const Label& l) { p.opener.open_file_dialog(l); }},
    {"save", [](const Parts& p, const Label& l) { p.exports.save_document(l, false); }},
    {"save_as", [](const Parts& p, const Label& l) { p.exports.save_as_dialog(l, false, false); }},
    {"save_copy",
     [](const Parts& p, const Label& l) { p.exports.save_as_dialog(l, false, false); }},
    {"export_pdf",
     [](const Parts& p, const Label& l) { p.exports.save_as_dialog(l, true, false); }},
    {"print",
     [](const Parts& p, const Label& l) {
       p.exports.request_export(l, std::nullopt, "pdf", ExportKind::print);
     }},
    {"close", [](const Parts& p, const Label& l) { p.closing.request_close(l); }},
    {"fullscreen", [](const Parts& p, const Label& l) { p.windows.toggle_fullscreen(l); }},
    // The write and the hashing stay off the UI thread.
    {"retry_write",
     [](const Parts& p, const Label& l) {
       (void)p.app.pool.spawn_blocking(
           [&write_back = p.write_back, l] { write_back.retry_write(l); });
     }},
};

}  // namespace

// The span views static storage, so it stays valid for the life of the program.
std::span<const DocActionRow> doc_action_rows() {
  return kRows;
}

// The answer points into the static table: callers may keep it and must not free it.
const DocActionRow* find_doc_action(std::string_view name) {
  auto row = std::find_if(std::begin(kRows), std::end(kRows),
                          [&](const DocActionRow& r) { return r.name == name; });
  return row == std::end(kRows) ? nullptr : row;
}

void run_doc_action(const DocActionParts& parts, const std::string& label, std::string_view name) {
  if (const DocActionRow* row = find_doc_action(name)) row->run(parts, label);
}

}  // namespace qm::docs
