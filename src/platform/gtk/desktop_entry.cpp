/*
 * Builds the text of the application and autostart desktop entries and writes such text to disk.
 * Both builders pass the program's path through desktop_exec_argument and give std::nullopt when
 * it refuses the path, so a caller must test the result before writing it.
 */
#include "platform/gtk/desktop_entry.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

constexpr const char* kEntryHead =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Quillmark\n"
    "GenericName=Quillmark desktop\n"
    "Comment=Mail, chat, notes and documents of Quillmark\n"
    "Icon=com.quillmark.desktop\n"
    "Terminal=false\n";

}  // namespace

// Escapes twice, in this order: for the Exec key's quoting, then for the string value. /opt/a$b
// first becomes "/opt/a\$b" with its quotes, then "/opt/a\\$b".
std::optional<std::string> desktop_exec_argument(const std::string& arg) {
  // An empty argument has to be written as a pair of quotes, or it would vanish from the command
  // line.
  bool needs_quotes = arg.empty();
  std::string quoted;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : arg) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // Characters the Exec key reserves; inside double quotes four of them take a backslash.
    if (std::string_view(" \t\"'\\><~|&;$*?#()`").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      needs_quotes = true;
    }
    // These four are also in the list above, so a backslash added here always ends up inside
    // quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a field code otherwise
    quoted += static_cast<char>(c);
  }
  if (needs_quotes) quoted = "\"" + quoted + "\"";
  // The value is also a string value, whose own escape is the backslash.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::optional<std::string> application_desktop_entry(const std::string& program) {
  auto exec = desktop_exec_argument(program);
  if (!exec) return std::nullopt;
  // The field code is added after the escaping; passed through it, %u would become a literal %%u.
  return std::string(kEntryHead) + "Exec=" + *exec + " %u\n" +
         "Categories=Network;Email;Office;\n"
         "MimeType=x-scheme-handler/quillmark;\n"
         "StartupNotify=true\n"
         "StartupWMClass=quillmark\n";
}

std::optional<std::string> autostart_desktop_entry(const std::string& program) {
  auto exec = desktop_exec_argument(program);
  if (!exec) return std::nullopt;
  return std::string(kEntryHead) + "Exec=" + *exec + " --autostart\n" +
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool write_desktop_file(const std::string& path, const std::string& text, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // A folder that is already there sets no error.
  if (ec) {
    error = "cannot make the folder: " + ec.message();
    return false;
  }
  ErrorSlot slot;
  // g_file_set_contents writes a temporary file beside the target and renames it over.
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                           slot.out())) {
    error = slot.message();
    return false;
  }
  return true;
}

std::string current_program_path() {
  std::error_code ec;
  // With the error code given, a failed read is returned as an empty string instead of thrown.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace qm::platform::gtk
