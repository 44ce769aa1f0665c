#pragma once

#include <string>
#include <string_view>

#include "core/commands/invocation.h"
#include "util/result.h"

namespace qm::browser {

// The browser's own checks of a calling web view, made on what the native side recorded (the
// view's label and committed URL), never on anything the page says. Refusals are "forbidden".

// A chrome view: label "bchrome-" + a window number, committed URL an app URL with the path exactly
// "/browser/chrome.html" (query and fragment aside). Answers the window label "browser-" + the
// rest.
util::Result<std::string> check_chrome_caller(const core::Caller& caller);

struct PageCaller {
  std::string tab;
  std::string page;  // one of the six internal page names
};

// A tab view: label "btab-" + the rest, committed URL an internal page.
util::Result<PageCaller> check_page_caller(const core::Caller& caller);

}  // namespace qm::browser
