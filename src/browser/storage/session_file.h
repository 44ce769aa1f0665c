#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "browser/model/browser_window.h"
#include "util/url.h"

namespace qm::browser {

struct Browser;
struct BrowserEnv;

inline constexpr std::string_view kSessionFile = "session.json";
// A restore looks at this many windows and reopens this many tabs of each; the file holds no
// more than a restore would reopen.
inline constexpr std::size_t kMaxSessionWindows = 8;
inline constexpr std::size_t kMaxSessionTabs = 80;

// What decides which saved addresses are reopened, handed in by whoever builds the record.
struct SessionUrlTests {
  // A search that carried a typed path or link: never reopened.
  std::function<bool(const std::string& url)> local_search;
  // An internal page's address: reopened like a web address.
  std::function<bool(const util::Url& url)> internal_page;
};

// Whether a saved tab's address is reopened: it is no search that carried a typed path or link,
// and it either begins with "http" (and is longer than three characters) or is an internal
// page's address.
// The record's own tests.
SessionUrlTests session_url_tests(const BrowserEnv& env);

bool is_restorable_session_url(const std::string& url, const SessionUrlTests& tests);

// "session.json" for these windows: pretty JSON, members in alphabetical order at every level:
// {"saved", "windows": [{"active", "n", "tabs": [{"pinned", "url"}]}]}. Private windows and
// windows without tabs are left out, and so are "file:" tabs (a window of only such tabs is
// written with no tabs); "active" is the active tab's place among the tabs written, 0 when it
// is not written. Of the windows only the kMaxSessionWindows with the lowest numbers, and of
// their tabs those up to the kMaxSessionTabs-th restorable one, are written, so that the file
// restores exactly what the whole would. None when no window is written.
std::optional<std::string> session_file_text(const std::map<std::string, BrowserWindow>& windows,
                                             std::uint64_t saved_ms, const SessionUrlTests& tests);

// Builds the text under the windows lock and, when there is one, replaces "session.json" in the
// browser folder (created when missing); else the file keeps its content. Failures are
// ignored. The persistence thread's save.
void save_session(Browser& browser);

}  // namespace qm::browser
