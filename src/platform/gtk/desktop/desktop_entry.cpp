#include "platform/gtk/desktop/desktop_entry.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

// Names are free text in the entry format; only line breaks would end them early.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

std::string entry_head(const DesktopIdentity& identity) {
  const std::string name = one_line(identity.name);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name + "\nGenericName=" + name + " desktop\nComment=Mail, chat, notes and documents of " +
         name + "\nIcon=" + one_line(identity.id) + "\nTerminal=false\n";
}

}  // namespace

std::string desktop_entry_id(const DesktopIdentity& identity) {
  return identity.id + ".desktop";
}

std::optional<std::string> desktop_exec_argument(const std::string& arg) {
  bool needs_quotes = arg.empty();
  std::string quoted;
  for (unsigned char c : arg) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // Characters the Exec key reserves; inside double quotes four of them take a backslash.
    if (std::string_view(" \t\"'\\><~|&;$*?#()`").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      needs_quotes = true;
    }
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

std::optional<std::string> application_desktop_entry(const DesktopIdentity& identity,
                                                     const std::string& program) {
  auto exec = desktop_exec_argument(program);
  if (!exec) return std::nullopt;
  std::string mime;
  for (const std::string& scheme : identity.link_schemes) {
    mime += "x-scheme-handler/" + one_line(scheme) + ";";
  }
  // The toolkit names the windows' class after the program's file name.
  const std::string wm_class = one_line(std::filesystem::path(program).filename().string());
  return entry_head(identity) + "Exec=" + *exec + " %u\n" +
         "Categories=Network;Email;Office;\n"
         "MimeType=" +
         mime + "\nStartupNotify=true\nStartupWMClass=" + wm_class + "\n";
}

std::optional<std::string> autostart_desktop_entry(const DesktopIdentity& identity,
                                                   const std::string& program) {
  auto exec = desktop_exec_argument(program);
  if (!exec) return std::nullopt;
  return entry_head(identity) + "Exec=" + *exec + " --autostart\n" +
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool write_desktop_file(const std::string& path, const std::string& text, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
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
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace qm::platform::gtk
