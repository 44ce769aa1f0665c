#pragma once

#include <optional>
#include <string>

namespace qm::platform {
class WindowManager;
}

namespace qm::browser {

struct Browser;

inline constexpr char kBrowserTitle[] = "Quillmark Browser";
inline constexpr char kPrivateBrowserTitle[] = "Quillmark Browser — Private";

// The native title of a browser window: the private title for a private window whatever its
// tab; else the active tab's label + " — Quillmark Browser", where an internal page is named
// by its page label in the browser language (without a trailing "…") and any other page by its
// title, or by its URL while it has none; "Quillmark Browser" without an active tab. None when
// no window has the label. Holds the windows lock and takes the settings lock inside it.
std::optional<std::string> window_title(Browser& browser, const std::string& window_label);

// Sets that title on the native window, when both exist; no lock is held while it does. UI
// thread.
void update_window_title(Browser& browser, platform::WindowManager& windows,
                         const std::string& window_label);

}  // namespace qm::browser
