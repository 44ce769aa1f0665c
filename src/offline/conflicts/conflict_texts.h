#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dialogs.h"

namespace qm::offline {

enum class ConflictAnswer { mine, theirs, copy };

// The name split at its last ".": "report.final (offline copy).docx"; a name without one takes
// "docx" ("Notes (offline copy).docx").
std::string offline_copy_name(std::string_view name);

// The question for the document `name`, with "Keep Mine", "Keep Theirs" and "Save Mine as a
// Copy": on the window `parent` that shows it (above all windows when empty), blocking none and
// never answered by keys typed elsewhere; Return keeps both, which loses nothing.
platform::MessageRequest conflict_dialog_request(std::string_view name,
                                                 std::string_view parent = {});

// The offline copy of `name` cannot be read, so its edit cannot be sent: "Keep the Quillmark
// Version" (button 0) or "Not Now" (the default, which changes nothing). On `parent` as above.
platform::MessageRequest unreadable_copy_request(std::string_view name,
                                                 std::string_view parent = {});

// Button 0 is mine, 1 theirs; 2, a closed box or anything else keeps both (a copy).
ConflictAnswer conflict_answer_of(std::optional<std::size_t> button);

}  // namespace qm::offline
