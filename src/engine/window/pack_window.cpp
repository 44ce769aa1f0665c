/*
 * Builds the removal question and the script that hands a status to the pack window's page.
 */
#include "engine/window/pack_window.h"

namespace qm::engine {

platform::MessageRequest remove_question() {
  return {.title = kPackWindowTitle,
          .text =
              "Remove the Offline Editing Pack? Files on this computer will then open with "
              "the Quillmark server.",
          .kind = platform::MessageKind::question,
          .buttons = {"Cancel", "Remove Pack"},
          .parent_label = kPackWindowLabel,
          .default_button = 0};
}

std::string pack_status_script(const std::string& status_json) {
  // Does nothing until the page has defined its hook. The JSON goes in unquoted as a JavaScript
  // expression, so it must be well formed.
  return "window.__qmPack&&window.__qmPack(" + status_json + ");";
}

}  // namespace qm::engine
