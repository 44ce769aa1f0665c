#pragma once

#include <string>
#include <vector>

#include "util/result.h"
#include "util/url.h"

namespace qm::browser {

// What the browser needs of the desktop shell: the bridge script of its chrome views, the
// sign-in page, the system opener for other apps' links and the open-windows list. UI thread.
class BrowserShellActions {
 public:
  virtual ~BrowserShellActions() = default;
  // Scripts for a chrome view's top frame: the page-to-native entry point.
  virtual std::vector<std::string> chrome_init_scripts(const std::string& view_label) = 0;
  // The sign-in route in the main window, when the session gate refuses an opener.
  virtual void open_signin() = 0;
  // Hands a link of another application to the system; the person was asked first. Fails when
  // no app on the system takes it.
  virtual util::Status open_url_external(const util::Url& url) = 0;
  // The open-windows list as JSON, and a rebuild of it even when nothing changed.
  virtual std::string window_list_json() = 0;
  virtual void refresh_window_list() = 0;
};

// Stands in where no shell runs: no bridge, no sign-in, nothing goes out, no window list.
class UnavailableBrowserShellActions final : public BrowserShellActions {
 public:
  std::vector<std::string> chrome_init_scripts(const std::string&) override { return {}; }
  void open_signin() override {}
  util::Status open_url_external(const util::Url&) override {
    return util::fail("no app can open links here");
  }
  std::string window_list_json() override { return "null"; }
  void refresh_window_list() override {}
};

}  // namespace qm::browser
