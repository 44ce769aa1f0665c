#pragma once

// Links that belong to another application (mailto:, tel:, meeting links): asked about first,
// handed on only when the person agrees. UI thread; the question never blocks it.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/dialogs.h"
#include "util/url.h"

namespace qm::platform {
class Opener;
}

namespace qm::browser {

inline constexpr std::size_t kAskedUrlChars = 200;

// "Open in another app": "Open this link in another app?", an empty line and the URL cut to
// its first 200 characters; buttons "Open" and "Cancel".
platform::MessageRequest open_external_question(const util::Url& url);

// Shows the question; "Open" hands the whole URL to `open_url_external` (the shell's opener,
// whose scheme rule still applies); "Cancel" or closing does nothing. Each question is answered
// on its own.
void ask_open_external(platform::Dialogs& dialogs, const util::Url& url,
                       std::function<void(const util::Url&)> open_url_external,
                       const std::string& parent_label = {});

// The desktop's page for choosing the default browser, best effort.
void set_default_browser(platform::Opener& opener);

}  // namespace qm::browser
