/*
 * Decides whether a calling web view may use the browser commands, and turns its label into the
 * identity the commands work with. Both checks need the right label prefix and a committed URL
 * that parses; the label alone is not enough, because a tab can show any site.
 */
#include "browser/commands/caller_checks.h"

#include <algorithm>

#include "browser/model/labels.h"
#include "browser/pages/app_url.h"
#include "browser/pages/internal_pages.h"
#include "core/commands/caller_checks.h"
#include "core/window_labels.h"

namespace qm::browser {
namespace {

// A missing URL and an unparsable one both come back as none, so callers refuse them alike.
std::optional<util::Url> committed_url(const core::Caller& caller) {
  if (!caller.url) return std::nullopt;
  return util::Url::parse(*caller.url);
}

}  // namespace

util::Result<std::string> check_chrome_caller(const core::Caller& caller) {
  const std::string& label = caller.webview_label;
  if (!label.starts_with(kChromeViewPrefix)) return util::fail(core::kForbidden);
  // A chrome view is always numbered; "bchrome-" alone would name the window "browser-".
  const std::string_view number = std::string_view(label).substr(kChromeViewPrefix.size());
  // The empty case needs its own test because all_of is true for an empty range. "bchrome-12"
  // passes and yields "browser-12"; "bchrome-1a" is refused.
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return util::fail(core::kForbidden);
  auto url = committed_url(caller);
  if (!url || !is_app_url(*url) || url->pathname() != "/browser/chrome.html")
    return util::fail(core::kForbidden);
  return std::string(core::kBrowserWindowPrefix) + std::string(number);
}

util::Result<PageCaller> check_page_caller(const core::Caller& caller) {
  const std::string& label = caller.webview_label;
  if (!label.starts_with(kTabViewPrefix)) return util::fail(core::kForbidden);
  auto url = committed_url(caller);
  if (!url) return util::fail(core::kForbidden);
  // An ordinary web page in a tab has no internal page name and ends here.
  auto page = internal_page_of_url(*url);
  if (!page) return util::fail(core::kForbidden);
  return PageCaller{label, std::string(*page)};
}

}  // namespace qm::browser
