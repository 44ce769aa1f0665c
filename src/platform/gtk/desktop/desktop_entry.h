#pragma once

#include <optional>
#include <string>

#include "platform/desktop_identity.h"

namespace qm::platform::gtk {

// One argument of a desktop entry's Exec key, quoted where the entry format needs it and
// escaped for a string value. std::nullopt for text that no Exec line can carry (control
// characters).
std::optional<std::string> desktop_exec_argument(const std::string& arg);

// The file name of the program's desktop entries: the identifier + ".desktop".
std::string desktop_entry_id(const DesktopIdentity& identity);

// The program's desktop entry, which registers its link schemes.
std::optional<std::string> application_desktop_entry(const DesktopIdentity& identity,
                                                     const std::string& program);
// The autostart entry: the program started with "--autostart".
std::optional<std::string> autostart_desktop_entry(const DesktopIdentity& identity,
                                                   const std::string& program);

// Writes `text` to `path` by a rename over it, making the folder first.
bool write_desktop_file(const std::string& path, const std::string& text, std::string& error);

// The running program's own path (/proc/self/exe), or "" when it cannot be found.
std::string current_program_path();

}  // namespace qm::platform::gtk
