#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "browser/downloads/refresh_pages.h"
#include "core/app.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"

namespace qm::services {
class Notices;
}

namespace qm::browser {

struct Browser;

inline constexpr unsigned kDownloadProgressMs = 500;

// Downloads started in browser tabs. Every download goes ahead, straight into the Downloads
// folder (the temporary folder when there is none) under a free name, reserved by an empty
// file at once; its entry goes to the
// front of the list as "progress", its bytes follow the engine's received count every
// kDownloadProgressMs, and the engine's end makes it "done" (with a notice) or "failed" (a body
// shorter than announced included, silently). Every change refreshes the chrome and the open
// downloads pages. UI thread; it must outlive the tab web views it is attached to.
class TabDownloads {
 public:
  TabDownloads(Browser& browser, core::App& app, services::Notices& notices, EvalInTab eval_in_tab);
  ~TabDownloads();
  TabDownloads(const TabDownloads&) = delete;
  TabDownloads& operator=(const TabDownloads&) = delete;

  // Sets the download handlers of a tab web view.
  void attach(platform::WebView& view, const std::string& tab_label);

  // The handlers themselves. `started` answers the target path: the download always goes on.
  std::string started(const std::string& tab_label, const platform::DownloadStart& start);
  void progress(const platform::DownloadProgress& progress);
  void done(const platform::DownloadDone& done);

 private:
  struct Running {
    std::string entry_id;
    std::uint64_t received = 0;
    platform::TimerId timer = 0;
  };
  void tick(std::uint64_t engine_id);
  void stop(std::uint64_t engine_id);

  Browser& browser_;
  core::App& app_;
  services::Notices& notices_;
  EvalInTab eval_in_tab_;
  std::map<std::uint64_t, Running> running_;  // by the engine's download id
};

}  // namespace qm::browser
