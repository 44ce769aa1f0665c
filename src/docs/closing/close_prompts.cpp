#include "docs/closing/close_prompts.h"

namespace qm::docs {
namespace {

std::string quoted(const std::string& name) {
  return "\u201c" + name + "\u201d";
}

}  // namespace

ClosePrompt close_prompt_of(const OpenDoc& doc) {
  if (doc.pending_write || doc.held_write) return ClosePrompt::not_on_disk;
  return doc.online ? ClosePrompt::save : ClosePrompt::offline;
}

platform::MessageRequest close_prompt_request(ClosePrompt prompt, const OpenDoc& doc,
                                              const std::string& parent_label) {
  platform::MessageRequest r;
  r.parent_label = parent_label;
  switch (prompt) {
    case ClosePrompt::not_on_disk:
      r.title = quoted(doc.name) + " could not be saved to disk";
      r.text = doc.write_error.value_or("") +
               "\n\nSave your latest version somewhere else, or close and lose the changes that "
               "are not on disk.";
      r.kind = platform::MessageKind::warning;
      r.buttons = {"Save As\u2026", "Don't Save", "Cancel"};
      break;
    case ClosePrompt::save:
      r.title = "Do you want to save the changes you made to " + quoted(doc.name) + "?";
      r.text = "Your changes will be lost if you don't save them.";
      r.kind = platform::MessageKind::question;
      r.buttons = {"Save", "Don't Save", "Cancel"};
      break;
    case ClosePrompt::offline:
      r.title = quoted(doc.name) + " has edits that are not saved yet";
      r.text = doc.source.kind == DocSource::Kind::new_doc
                   ? "Saving needs an internet connection. Close anyway and lose this document?"
                   : "Saving needs an internet connection. Your file on disk is safe at its last "
                     "saved version. Close anyway and lose the newer edits?";
      r.kind = platform::MessageKind::warning;
      r.buttons = {"Keep Open", "Close Anyway"};
      break;
  }
  return r;
}

CloseChoice close_choice_of(ClosePrompt prompt, std::optional<std::size_t> button) {
  if (prompt == ClosePrompt::offline) {
    return button == std::size_t{1} ? CloseChoice::close : CloseChoice::keep_open;
  }
  if (button == std::size_t{0}) return CloseChoice::save;
  if (button == std::size_t{1}) return CloseChoice::close;
  return CloseChoice::keep_open;
}

}  // namespace qm::docs
