#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qm::core {
struct App;
}
namespace qm::offline {
class OfflineRuntime;
}

namespace qm::docs {

struct Docs;
class DocClosing;
class DocExports;
class DocOpener;
class DocWindowHost;
class WriteBack;

// What the document actions act on.
struct DocActionParts {
  core::App& app;
  Docs& docs;
  DocOpener& opener;
  DocWindowHost& windows;
  DocClosing& closing;
  DocExports& exports;
  WriteBack& write_back;
  offline::OfflineRuntime& gate;
};

// The document actions, each declared once: the name the page's `doc_command` and its keys send,
// which the menus reach as "doc:" + the name (where no menu id of their own comes first, as
// "doc:open" and "doc:fullscreen" do), and the handler that runs it on the document `label`.
// UI thread.
struct DocActionRow {
  std::string_view name;
  void (*run)(const DocActionParts& parts, const std::string& label);
};

std::span<const DocActionRow> doc_action_rows();
// The row named `name` (compared byte for byte); none for another name.
const DocActionRow* find_doc_action(std::string_view name);
// Runs the action named `name` on `label`; an unknown name does nothing.
void run_doc_action(const DocActionParts& parts, const std::string& label, std::string_view name);

}  // namespace qm::docs
