/*
 * Builds the sentences of the opening dialogs around a name that `quoted` wraps, so the quotes
 * look alike in every message.
 */
#pragma once

#include <string>
#include <string_view>

namespace qm::docs {

// The opening dialogs' titles and texts; <name> goes between typographic quotes.
inline constexpr char kCantOpenTitle[] = "Can't open this file";
inline constexpr char kNotFoundTitle[] = "File not found";
inline constexpr char kTooLargeTitle[] = "File too large";

inline std::string quoted(std::string_view name) {
  return "\u201c" + std::string(name) + "\u201d";
}
inline std::string not_office_text(std::string_view name) {
  return "Quillmark Docs opens Word, Excel, PowerPoint and OpenDocument files. " + quoted(name) +
         " is not one of them.";
}
inline std::string not_found_text(std::string_view name) {
  return quoted(name) + " could not be opened. It may have been moved or deleted.";
}
// The 50 MB is spelled out here and in `pdf_unreadable_text`, not derived from `kMaxOpenBytes`
// (52,428,800 = 50 × 1,048,576), so another limit means changing both texts as well.
inline std::string too_large_text(std::string_view name) {
  return quoted(name) + " is larger than 50 MB, the most Quillmark Docs can open.";
}
// Adds the closing full stop itself, so `why` comes without one; `pdf_copy_failed_text` adds none
// after its `error`.
inline std::string unreadable_text(std::string_view name, std::string_view why) {
  return quoted(name) + " could not be read: " + std::string(why) + ".";
}
inline std::string pdf_unreadable_text(std::string_view name) {
  return quoted(name) + " could not be opened for editing (missing, or larger than 50 MB).";
}
inline std::string pdf_copy_failed_text(std::string_view name, std::string_view error) {
  return "Could not make an editable copy of " + quoted(name) + ": " + std::string(error);
}

}  // namespace qm::docs
