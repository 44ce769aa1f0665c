#pragma once

// Links that belong to another application (mailto:, tel:, meeting links): asked about first,
// handed on only when the person agrees. UI thread; the question never blocks it.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/dialogs.h"
#include "util/result.h"
#include "util/url.h"

namespace qm::platform {
class Opener;
class WindowManager;
}  // namespace qm::platform

namespace qm::browser {

inline constexpr std::size_t kAskedUrlChars = 200;

// "Open in another app": "Open this link in another app?", an empty line and the URL cut to
// its first 200 characters; buttons "Open" and "Cancel".
platform::MessageRequest open_external_question(const util::Url& url);

// "Open in another app": "No app on this computer can open this link.", an empty line and the
// URL cut as in the question; one "OK".
platform::MessageRequest no_app_notice(const util::Url& url);

// Shows the question over the parent window; "Open" hands the whole URL to `open_url_external`
// (the shell's opener, whose scheme rule still applies) and, when that fails, says so over the
// same window; "Cancel" or closing does nothing. Each question is answered on its own.
void ask_open_external(platform::Dialogs& dialogs, const util::Url& url,
                       std::function<util::Status(const util::Url&)> open_url_external,
                       const std::string& parent_label = {});

// The focused window, which the question belongs to; empty when none is focused.
std::string asking_window(const platform::WindowManager& windows);

// The desktop's page for choosing the default browser, best effort.
void set_default_browser(platform::Opener& opener);

}  // namespace qm::browser
