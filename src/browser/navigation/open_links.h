#pragma once

// Where links and local files from outside a tab's own page go: a new tab of the newest normal
// window, a window of their own, the tab a local file was opened for, or a document window.
// These choose; the window and tab machinery (LinkOpener) acts. UI thread; the windows lock and
// the local-file lock are taken one at a time and never held while the opener acts.

#include <optional>
#include <string>
#include <vector>

#include "browser/windows/window_pickers.h"

namespace qm::browser {

struct Browser;

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // A tab at the end of the window's strip; its label, or none when it could not be made.
  virtual std::optional<std::string> create_tab(const std::string& window, const std::string& url,
                                                bool activate) = 0;
  // Unminimizes, shows and focuses the window.
  virtual void focus_window(const std::string& window) = 0;
  // Opens a browser window through the session gate (the first normal one restores the session).
  virtual void open_browser_window_gated(bool is_private,
                                         const std::optional<std::string>& url) = 0;
  // A normal window right away, without the gate or the session; its label or none.
  virtual std::optional<std::string> create_browser_window(const std::string& url) = 0;
  virtual void close_tab(const std::string& tab) = 0;
  // Loads the URL in the tab as the browser's own load.
  virtual void navigate_tab(const std::string& tab, const std::string& url) = 0;
  virtual void push_chrome_state(const std::string& window) = 0;
  // Office files for the documents, through the session gate.
  virtual void open_local_file_gated(const std::vector<std::string>& paths) = 0;
  // Through the session gate: open_url_in_browser and open_local_file_in_browser (without a
  // source tab) run while the sign-in is valid; otherwise the main window shows the sign-in route.
  virtual void open_url_in_browser_gated(const std::string& url) = 0;
  virtual void open_local_file_in_browser_gated(const std::string& path) = 0;
};

// A new active tab at the end of the window for links, focused; without one, a new normal
// window through the gate.
void open_url_in_browser(Browser& browser, LinkOpener& opener, const std::string& url);

// open_url_in_browser through the session gate: the way links from outside the browser come in.
void request_open_url(Browser& browser, LinkOpener& opener, const std::string& url);

// Office files (by extension, any letter case) go to the documents, and a source tab that showed
// only a file or a blank page waits for them (document_open_settled). Any other file shows in the
// source tab, or else in the window for links (its one blank tab, or a new one), which the tab may
// then load.
void open_local_file_in_browser(Browser& browser, LinkOpener& opener, const std::string& path,
                                const std::optional<std::string>& source_tab);

// The documents settled an office file handed to them: shown in a window closes the tabs it came
// from (those still showing only a file or a blank page); a failure keeps them beside its dialog.
void document_open_settled(Browser& browser, LinkOpener& opener, const std::string& path,
                           bool shown);

// With a source tab at once (the person's act in that tab); without one through the gate.
void open_file_target(Browser& browser, LinkOpener& opener, const std::string& path,
                      const std::optional<std::string>& source_tab);

// The self-test's tab: in the first window of that privacy, else in a window opened for it;
// the tab's label, or none (for instance while the gate waits).
std::optional<std::string> open_test_tab(Browser& browser, LinkOpener& opener,
                                         const std::string& url, bool is_private);

}  // namespace qm::browser
