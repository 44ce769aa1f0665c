#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/remote/remote_content.h"
#include "platform/dialogs.h"
#include "util/result.h"
#include "util/url.h"

namespace qm::browser {

struct Browser;
class ImportTools;

// The new-tab page's two service answers: each body text, or none when its request failed.
using NewtabBodies = NewtabContent;

// What the internal pages' operations need from windows, tabs, dialogs and the network. The
// defaults do nothing (or fail), so an unset action is never a crash. Unless a member says
// otherwise it is called on the command's task, without any browser lock held.
struct PageOpActions {
  // Hands `step` to the UI thread; the error text when it cannot be posted.
  std::function<util::Status(std::function<void()> step)> post_ui = [](std::function<void()>) {
    return util::Status(util::fail("unavailable"));
  };
  // UI thread. With `new_tab` a new active tab on `url` opens in the window; without it the tab
  // navigates there (marked as allowed to show an internal page first when it is one).
  std::function<void(const std::string& window_label, const std::string& tab_label,
                     const std::string& url, bool new_tab)>
      open_newtab_main = [](const std::string&, const std::string&, const std::string&, bool) {};
  // Asks the person whether another application may open `url`; returns at once.
  std::function<void(const util::Url& url)> ask_open_external = [](const util::Url&) {};
  // Shows an open-file dialog and waits for it; the chosen paths, none when dismissed.
  std::function<std::vector<std::string>(const platform::OpenFileRequest&)> choose_files =
      [](const platform::OpenFileRequest&) { return std::vector<std::string>(); };
  // Clears cookies, caches and site storage of the calling tab's data store (a private
  // window's own, else the one shared with the app windows), keeping the service origin's data;
  // `done` runs once that is finished, on any thread.
  std::function<void(const std::string& tab_label, bool is_private, std::function<void()> done)>
      clear_website_data = [](const std::string&, bool, std::function<void()> done) { done(); };
  // Blocking: GET of the hero and today answers on the service.
  std::function<NewtabBodies()> fetch_newtab = [] { return NewtabBodies(); };
  // Blocking: the page source text of `url`, or the error text.
  std::function<util::Result<std::string>(const std::string& url)> fetch_source =
      [](const std::string&) { return util::Result<std::string>(util::fail("unavailable")); };
  // Opens the desktop's choice of default applications; failures are dropped.
  std::function<void()> set_default_browser = [] {};
  // The version of the active filter lists; "" while there are none.
  std::function<std::string()> lists_version = [] { return std::string(); };
  // UI thread: opens the imported tab URLs (a new window with the first).
  std::function<void(const std::vector<std::string>& urls)> import_done_main =
      [](const std::vector<std::string>&) {};
  // UI thread: hands a downloaded file to its application, or shows it in its folder.
  std::function<void(const std::string& path)> open_file = [](const std::string&) {};
  std::function<void(const std::string& path)> reveal_file = [](const std::string&) {};
  // Starts the retry of a failed download; false when it does not start.
  std::function<bool(const std::string& id)> start_download_retry = [](const std::string&) {
    return false;
  };
};

// One call of an internal page: the record, who is calling and the actions. The caller check
// and the per-page table of allowed ops are made before.
struct PageOpContext {
  Browser& browser;
  ImportTools& import_tools;
  std::string tab_label;
  std::string window_label;
  bool is_private = true;  // a window that is not found counts as private
  PageOpActions actions;
  // How long an op waits for a UI step it posted.
  std::chrono::milliseconds ui_limit{10'000};
};

}  // namespace qm::browser
