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

// What the internal pages' operations need from the program: UI steps, tabs, dialogs, the
// website data stores, the system opener, the network, the lists and download retries
// (`ProgramPageOpHost`). Unless a method says otherwise it is called on the command's task,
// without any browser lock held.
class PageOpHost {
 public:
  virtual ~PageOpHost() = default;
  // Hands `step` to the UI thread; the error text when it cannot be posted.
  virtual util::Status post_ui(std::function<void()> step) = 0;
  // UI thread. With `new_tab` a new active tab on `url` opens in the window; without it the tab
  // navigates there (marked as allowed to show an internal page first when it is one).
  virtual void open_newtab_main(const std::string& window_label, const std::string& tab_label,
                                const std::string& url, bool new_tab) = 0;
  // Asks the person whether another application may open `url`; returns at once.
  virtual void ask_open_external(const util::Url& url) = 0;
  // Shows an open-file dialog and waits for it; the chosen paths, none when dismissed.
  virtual std::vector<std::string> choose_files(const platform::OpenFileRequest& request) = 0;
  // Clears cookies, caches and site storage of the calling tab's data store (a private
  // window's own, else the one shared with the app windows), keeping the service origin's data;
  // `done` runs once that is finished, on any thread.
  virtual void clear_website_data(const std::string& tab_label, bool is_private,
                                  std::function<void()> done) = 0;
  // Blocking: GET of the hero and today answers on the service.
  virtual NewtabBodies fetch_newtab() = 0;
  // Blocking: the page source text of `url`, or the error text.
  virtual util::Result<std::string> fetch_source(const std::string& url) = 0;
  // Opens the desktop's choice of default applications; failures are dropped.
  virtual void set_default_browser() = 0;
  // The version of the active filter lists; "" while there are none.
  virtual std::string lists_version() = 0;
  // UI thread: opens the imported tab URLs (a new window with the first).
  virtual void import_done_main(const std::vector<std::string>& urls) = 0;
  // UI thread: hands a downloaded file to its application, or shows it in its folder.
  virtual void open_file(const std::string& path) = 0;
  virtual void reveal_file(const std::string& path) = 0;
  // Starts the retry of a failed download; false when it does not start.
  virtual bool start_download_retry(const std::string& id) = 0;
};

// The pages with no program around them: nothing posts, opens, asks or goes out.
class NoPageOpHost final : public PageOpHost {
 public:
  util::Status post_ui(std::function<void()>) override { return util::fail("unavailable"); }
  void open_newtab_main(const std::string&, const std::string&, const std::string&, bool) override {
  }
  void ask_open_external(const util::Url&) override {}
  std::vector<std::string> choose_files(const platform::OpenFileRequest&) override { return {}; }
  void clear_website_data(const std::string&, bool, std::function<void()> done) override { done(); }
  NewtabBodies fetch_newtab() override { return {}; }
  util::Result<std::string> fetch_source(const std::string&) override {
    return util::fail("unavailable");
  }
  void set_default_browser() override {}
  std::string lists_version() override { return {}; }
  void import_done_main(const std::vector<std::string>&) override {}
  void open_file(const std::string&) override {}
  void reveal_file(const std::string&) override {}
  bool start_download_retry(const std::string&) override { return false; }
};

// One call of an internal page: the record, its host and who is calling. The caller check and
// the per-page table of allowed ops are made before.
struct PageOpContext {
  Browser& browser;
  ImportTools& import_tools;
  PageOpHost& host;
  std::string tab_label;
  std::string window_label;
  bool is_private = true;  // a window that is not found counts as private
  // How long an op waits for a UI step it posted.
  std::chrono::milliseconds ui_limit{10'000};
};

}  // namespace qm::browser
