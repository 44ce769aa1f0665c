#pragma once

#include <cstddef>
#include <optional>

#include "docs/state/open_doc.h"
#include "platform/dialogs.h"

namespace qm::docs {

// The three questions before a document with unsaved changes closes, in the order they apply.
enum class ClosePrompt {
  not_on_disk,  // a version is owed to the file: "Save As…", "Don't Save", "Cancel"
  save,         // online: "Save", "Don't Save", "Cancel"
  offline,      // offline: "Keep Open", "Close Anyway"
};

// What the person chose. A dismissed box never throws edits away: it keeps the document open.
enum class CloseChoice { save, close, keep_open };

ClosePrompt close_prompt_of(const OpenDoc& doc);
// The box for `doc`, attached to `parent_label`.
platform::MessageRequest close_prompt_request(ClosePrompt prompt, const OpenDoc& doc,
                                              const std::string& parent_label);
// The choice behind a button index, or behind none.
CloseChoice close_choice_of(ClosePrompt prompt, std::optional<std::size_t> button);

}  // namespace qm::docs
