/*
 * Builds the texts and buttons of the two questions about an offline edit that could not simply be
 * sent, and turns the conflict question's button into an answer. Buttons are known only by their
 * position, so their order here must match the numbers tested in conflict_answer_of and in
 * OfflineConflicts::ask_unreadable.
 */
#include "offline/conflicts/conflict_texts.h"

namespace qm::offline {

std::string offline_copy_name(std::string_view name) {
  // Only the last dot counts: "a.tar.gz" becomes "a.tar (offline copy).gz".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + " (offline copy).docx";
  return std::string(name.substr(0, dot)) + " (offline copy)." + std::string(name.substr(dot + 1));
}

platform::MessageRequest conflict_dialog_request(std::string_view name, std::string_view parent) {
  return {.title = "Document changed on Quillmark",
          .text = "\u201c" + std::string(name) +
                  "\u201d was changed on Quillmark while you edited it offline. Which version do "
                  "you want to keep?\n\nKeep Mine replaces the Quillmark version with yours. Keep "
                  "Theirs discards your offline edits. Save Mine as a Copy keeps both.",
          .kind = platform::MessageKind::question,
          .buttons = {"Keep Mine", "Keep Theirs", "Save Mine as a Copy"},
          .parent_label = std::string(parent),
          .default_button = 2,
          .modal = false};
}

// Button 0 stands for the service's version here, while conflict_answer_of reads 0 as mine, so
// this question's result must not go through that function.
platform::MessageRequest unreadable_copy_request(std::string_view name, std::string_view parent) {
  return {.title = "Offline copy cannot be sent",
          .text = "The offline copy of \u201c" + std::string(name) +
                  "\u201d could not be read, so your offline edits cannot be sent to "
                  "Quillmark.\n\nKeep the Quillmark Version replaces the copy with the version on "
                  "Quillmark. Not Now leaves it as it is.",
          .kind = platform::MessageKind::warning,
          .buttons = {"Keep the Quillmark Version", "Not Now"},
          .parent_label = std::string(parent),
          .default_button = 1,
          .modal = false};
}

// An empty optional equals no number, so a closed box falls through both tests to the copy.
ConflictAnswer conflict_answer_of(std::optional<std::size_t> button) {
  if (button == 0u) return ConflictAnswer::mine;
  if (button == 1u) return ConflictAnswer::theirs;
  return ConflictAnswer::copy;
}

}  // namespace qm::offline
