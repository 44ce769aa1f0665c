#pragma once

#include <chrono>
#include <string_view>

#include "shell/settings/shell_app.h"

namespace qm::shell {

struct Shared;

// A report counts only this long after the tray asked for it.
inline constexpr std::chrono::milliseconds kZorvRequestWindow{15000};

inline constexpr char kZorvAskScript[] =
    "window.__QUILLMARK_BRIDGE__&&window.__QUILLMARK_BRIDGE__.zorvNumber();";

// What may be copied as a ZorvNumber (the text already trimmed): 1 to 24 bytes, 6 to 15
// numerals, and nothing but numerals, spaces and "-".
bool zorv_number_acceptable(std::string_view trimmed);

// Takes the tray's request stamp, leaving none; true when there was one and less than 15 s
// have passed since it.
bool take_zorv_request(Shared& shared, std::chrono::steady_clock::time_point now);

// The tray's "ZorvNumber" item (UI thread): asks the main window's service page for the number,
// or tells the person to sign in first.
void request_zorv_number(ShellApp& app);

}  // namespace qm::shell
