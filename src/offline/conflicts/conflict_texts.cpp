#include "offline/conflicts/conflict_texts.h"

namespace qm::offline {

std::string offline_copy_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + " (offline copy).docx";
  return std::string(name.substr(0, dot)) + " (offline copy)." + std::string(name.substr(dot + 1));
}

platform::MessageRequest conflict_dialog_request(std::string_view name) {
  return {.title = "Document changed on Quillmark",
          .text = "\u201c" + std::string(name) +
                  "\u201d was changed on Quillmark while you edited it offline. Which version do "
                  "you want to keep?\n\nKeep Mine replaces the Quillmark version with yours. Keep "
                  "Theirs discards your offline edits. Save Mine as a Copy keeps both.",
          .kind = platform::MessageKind::question,
          .buttons = {"Keep Mine", "Keep Theirs", "Save Mine as a Copy"},
          .parent_label = {}};
}

ConflictAnswer conflict_answer_of(std::optional<std::size_t> button) {
  if (button == 0u) return ConflictAnswer::mine;
  if (button == 1u) return ConflictAnswer::theirs;
  return ConflictAnswer::copy;
}

}  // namespace qm::offline
