/*
 * Chooses the question for a document with unsaved changes, words its box and turns the pressed
 * button back into a choice. The same prompt value has to go through all three steps, because a
 * button index has no meaning without it: 0 saves in two of the prompts and keeps the document
 * open in the third. No state is held between the calls.
 */
#include "docs/closing/close_prompts.h"

#include <string>

namespace qm::docs {
namespace {

std::string quoted(const std::string& name) {
  return "\u201c" + name + "\u201d";
}

}  // namespace

ClosePrompt close_prompt_of(const OpenDoc& doc) {
  // An owed write outranks the connection: an online document with held_write set still gets
  // not_on_disk.
  if (doc.pending_write || doc.held_write) return ClosePrompt::not_on_disk;
  // A save the silent service holds cannot be the answer: the question says what is lost.
  return doc.online && !doc.save_waiting ? ClosePrompt::save : ClosePrompt::offline;
}

platform::MessageRequest close_prompt_request(ClosePrompt prompt, const OpenDoc& doc,
                                              const std::string& parent_label) {
  platform::MessageRequest r;
  r.parent_label = parent_label;
  switch (prompt) {
    case ClosePrompt::not_on_disk:
      r.title = quoted(doc.name) + " could not be saved to disk";
      // Without a recorded error the text simply starts at the blank line.
      r.text = doc.write_error.value_or("") +
               "\n\nSave your latest version somewhere else, or close and lose the changes that "
               "are not on disk.";
      r.kind = platform::MessageKind::warning;
      // close_choice_of reads these by position, so reordering them here changes what a press
      // does.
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
      if (doc.source.kind == DocSource::Kind::new_doc) {
        r.text = "Saving needs an internet connection. Close anyway and lose this document?";
      } else if (!doc.source.is_service()) {
        r.text =
            "Saving needs an internet connection. Your file on disk is safe at its last saved "
            "version. Close anyway and lose the newer edits?";
      } else {
        // A service document has no file on disk: its newer edits, a save the silent service
        // has not taken among them, live in the window alone.
        r.text =
            std::string(doc.save_waiting ? "Quillmark has not answered, so your last save has not "
                                           "reached it. "
                                         : "Saving needs an internet connection. ") +
            "Quillmark keeps the version saved before; the newer edits are only in this "
            "window. Close anyway and lose them?";
      }
      r.kind = platform::MessageKind::warning;
      r.buttons = {"Keep Open", "Close Anyway"};
      break;
  }
  return r;
}

CloseChoice close_choice_of(ClosePrompt prompt, std::optional<std::size_t> button) {
  if (prompt == ClosePrompt::offline) {
    // A dismissed box carries no index, and an empty optional is unequal to 1, so it lands on
    // keep_open just as index 0 does.
    return button == std::size_t{1} ? CloseChoice::close : CloseChoice::keep_open;
  }
  if (button == std::size_t{0}) return CloseChoice::save;
  if (button == std::size_t{1}) return CloseChoice::close;
  // Reached by Cancel, which is index 2, and by a dismissed box.
  return CloseChoice::keep_open;
}

}  // namespace qm::docs
