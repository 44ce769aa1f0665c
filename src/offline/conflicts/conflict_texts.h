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

// The question for the document `name`: a question box of its own (no parent window) with "Keep
// Mine", "Keep Theirs" and "Save Mine as a Copy".
platform::MessageRequest conflict_dialog_request(std::string_view name);

// Button 0 is mine, 1 theirs; 2, a closed box or anything else keeps both (a copy).
ConflictAnswer conflict_answer_of(std::optional<std::size_t> button);

}  // namespace qm::offline
