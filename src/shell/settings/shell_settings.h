#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shell {

// The shell's own choices, kept in "settings.json" in the data folder.
struct Settings {
  bool quick_compose_shortcut = false;
  bool quick_expense_shortcut = true;
  bool doc_tabs = false;

  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view kSettingsFileName = "settings.json";

// None when the data folder is unknown: then nothing is read or written.
std::optional<std::filesystem::path> app_settings_path(
    const std::optional<std::filesystem::path>& data_dir);

// An object of the three booleans (others ignored, missing ones default) or an array of at most
// three booleans by position. None when the text is invalid: a known member twice, a known member
// or array element that is not a boolean, or anything but whitespace after the value.
std::optional<Settings> parse_settings(std::string_view text);

// Two-space indented object in field order, without a final newline.
std::string serialize_settings(const Settings& settings);

// Defaults for every failure, never a partial result.
Settings load_app_settings(const std::optional<std::filesystem::path>& path);

// Creates the folder and replaces the file whole (util::atomic_write), so that readers and a later
// start see the old or the new settings; failures are silent by design (the change then holds
// for the running process only).
void save_app_settings(const std::optional<std::filesystem::path>& path, const Settings& settings);

}  // namespace qm::shell
