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
// Downloads a page may start by itself (no click or key press) per page load; the rest are refused.
inline constexpr int kDownloadsWithoutGesture = 3;
// The notes of entries that failed before they began, as the downloads page names them.
inline constexpr char kDownloadBlocked[] = "downloadBlocked";
inline constexpr char kDownloadNoName[] = "downloadNoName";

// Downloads started in browser tabs. A download goes straight into the Downloads folder (the
// temporary folder when there is none) under a free name, reserved by an empty file at once;
// its entry goes to the front of the list as "progress", its bytes follow the engine's received
// count every kDownloadProgressMs, and the engine's end makes it "done" (with a notice naming
// where it went) or "failed" (a body shorter than announced included, silently). A page that
// starts downloads without a person's click gets kDownloadsWithoutGesture of them per page load;
// the rest are refused, with one "failed" entry noting it. A download with no free name left
// is refused with a "failed" entry saying so. Every change refreshes the chrome and the open
// downloads pages. UI thread; it must outlive the tab web views it is attached to.
class TabDownloads {
 public:
  TabDownloads(Browser& browser, core::App& app, services::Notices& notices, EvalInTab eval_in_tab);
  ~TabDownloads();
  TabDownloads(const TabDownloads&) = delete;
  TabDownloads& operator=(const TabDownloads&) = delete;

  // Sets the download handlers of a tab web view.
  void attach(platform::WebView& view, const std::string& tab_label);

  // The handlers themselves. `started` answers the target path, or none for a refused download.
  std::optional<std::string> started(const std::string& tab_label,
                                     const platform::DownloadStart& start);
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
  // Whether a download the page started by itself may go on.
  bool allowed_without_gesture(const platform::DownloadStart& start, bool is_private);
  // Puts a "failed" entry with its note at the front of the list.
  void add_refused(const platform::DownloadStart& start, bool is_private, const char* note,
                   const std::string& path = {});

  Browser& browser_;
  core::App& app_;
  services::Notices& notices_;
  EvalInTab eval_in_tab_;
  std::map<std::uint64_t, Running> running_;  // by the engine's download id
  std::map<std::uint64_t, int> unasked_;      // downloads without a gesture, by page load
};

}  // namespace qm::browser
