/*
 * Mirrors the engine's downloads from tab web views into the downloads list. `started` accepts or
 * refuses a download, reserves its file, inserts the entry and starts a repeating timer;
 * `progress` only notes the received count, which each tick copies into the entry; `done` stops
 * the timer, settles the state and saves. `running_` ties the engine's id to the entry's id and
 * holds a record just as long as its timer is set. The maps have no lock, so handlers and timers
 * must share the UI thread.
 */
#include "browser/downloads/tab_downloads.h"

#include <filesystem>
#include <system_error>

#include "browser/downloads/download_list.h"
#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/storage/browser_files.h"
#include "services/downloads/downloads.h"
#include "services/notices/notices.h"
#include "util/text.h"

namespace qm::browser {

namespace fs = std::filesystem;

namespace {

bool tab_is_private(Browser& b, const std::string& tab_label) {
  auto window = window_label_of_tab(tab_label);
  if (!window) return false;
  auto windows = b.windows.lock();
  auto it = windows->find(*window);
  return it != windows->end() && it->second.is_private;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// The newest entry in "progress" that the end belongs to: by its path when the engine names
// one, else by its URL.
std::optional<std::string> match_finished(Browser& b, const platform::DownloadDone& done) {
  // New entries are inserted at the front, so the first match is the newest. An empty path is not
  // compared, and then the URL alone decides.
  auto list = b.downloads.lock();
  for (const Download& d : *list) {
    if (d.state != "progress") continue;
    if ((!done.path.empty() && d.path == done.path) || d.url == done.url) return d.id;
  }
  return std::nullopt;
}

std::optional<std::string> path_of(Browser& b, const std::string& id) {
  auto list = b.downloads.lock();
  for (const Download& d : *list)
    if (d.id == id) return d.path;
  return std::nullopt;
}

}  // namespace

TabDownloads::TabDownloads(Browser& browser, core::App& app, services::Notices& notices,
                           EvalInTab eval_in_tab)
    : browser_(browser), app_(app), notices_(notices), eval_in_tab_(std::move(eval_in_tab)) {}

TabDownloads::~TabDownloads() {
  // The timer callbacks hold `this` and must not fire once the object is gone.
  for (const auto& [id, running] : running_) app_.platform.loop.cancel_timer(running.timer);
}

void TabDownloads::attach(platform::WebView& view, const std::string& tab_label) {
  platform::WebViewHandlers& h = view.handlers();
  // The label is copied into the handler, and whether the tab is private is looked up anew at each
  // start.
  h.download_started = [this, tab_label](const platform::DownloadStart& s) {
    return started(tab_label, s);
  };
  h.download_progress = [this](const platform::DownloadProgress& p) { progress(p); };
  h.download_done = [this](const platform::DownloadDone& d) { done(d); };
}

bool TabDownloads::allowed_without_gesture(const platform::DownloadStart& start, bool is_private) {
  if (start.user_gesture) return true;
  // Downloads with a gesture are not counted. With a limit of 3, the first three pass, the fourth
  // is refused and adds the one noted entry, and from the fifth on they are refused without
  // another entry.
  const int n = ++unasked_[start.page_load];
  // Page loads only grow: the oldest are forgotten first.
  while (unasked_.size() > 64) unasked_.erase(unasked_.begin());
  if (n <= kDownloadsWithoutGesture) return true;
  if (n == kDownloadsWithoutGesture + 1) add_refused(start, is_private, kDownloadBlocked);
  return false;
}

void TabDownloads::add_refused(const platform::DownloadStart& start, bool is_private,
                               const char* note, const std::string& path) {
  Download entry;
  entry.url = start.url;
  entry.path = path;
  // No file was reserved for a refused download, so the name comes from the engine's suggestion.
  entry.name = services::safe_download_name(start.suggested_name);
  entry.started = static_cast<std::int64_t>(browser_.env.now_ms());
  entry.state = "failed";
  entry.is_private = is_private;
  entry.note = note;
  {
    auto list = browser_.downloads.lock();
    entry.id = new_download_id(*list, browser_.env.now_ms());
    list->insert(list->begin(), entry);
  }
  refresh_downloads_pages(browser_, eval_in_tab_);
}

std::optional<std::string> TabDownloads::started(const std::string& tab_label,
                                                 const platform::DownloadStart& start) {
  const bool is_private = tab_is_private(browser_, tab_label);
  // Decided before a file is reserved, so a refused download leaves no empty file behind.
  if (!allowed_without_gesture(start, is_private)) return std::nullopt;
  auto reserved = services::reserve_download_file(app_.platform.user_folders, start.suggested_name);
  if (!reserved) {
    add_refused(start, is_private, kDownloadNoName);
    return std::nullopt;
  }
  // The entry takes its name from the reserved file, which can differ from the suggested one.
  const fs::path target = *reserved;
  Download entry;
  entry.url = start.url;
  entry.path = target.string();
  entry.name = target.filename().string();
  entry.started = static_cast<std::int64_t>(browser_.env.now_ms());
  entry.state = "progress";
  entry.is_private = is_private;
  {
    auto list = browser_.downloads.lock();
    // The id is chosen and the entry inserted under one lock, so no other insertion can take the
    // same id in between.
    entry.id = new_download_id(*list, browser_.env.now_ms());
    list->insert(list->begin(), entry);
  }
  // Otherwise the assignments below would overwrite the old timer's id, and that timer could no
  // longer be cancelled.
  stop(start.id);  // an engine id seen again starts afresh
  Running& r = running_[start.id];
  r.entry_id = entry.id;
  // The callback carries the engine's id rather than a pointer to the record, because `stop` may
  // erase the record.
  r.timer = app_.platform.loop.add_timer(kDownloadProgressMs, true,
                                         [this, engine_id = start.id] { tick(engine_id); });
  refresh_downloads_pages(browser_, eval_in_tab_);
  return entry.path;
}

void TabDownloads::progress(const platform::DownloadProgress& p) {
  auto it = running_.find(p.id);
  // Only remembered here, so frequent engine events do not each lock the list and refresh the
  // pages; the next tick does both.
  if (it != running_.end()) it->second.received = p.received;
}

void TabDownloads::tick(std::uint64_t engine_id) {
  auto it = running_.find(engine_id);
  if (it == running_.end()) return;
  bool follows = false;
  {
    auto list = browser_.downloads.lock();
    for (Download& d : *list) {
      if (d.id != it->second.entry_id) continue;
      // The entry may have been removed or moved out of "progress" elsewhere. The timer then ends
      // itself and leaves the entry's bytes alone.
      follows = d.state == "progress";
      if (follows) d.bytes = it->second.received;
      break;
    }
  }
  if (!follows) {
    stop(engine_id);
    return;
  }
  refresh_downloads_pages(browser_, eval_in_tab_);
}

void TabDownloads::stop(std::uint64_t engine_id) {
  auto it = running_.find(engine_id);
  if (it == running_.end()) return;
  app_.platform.loop.cancel_timer(it->second.timer);
  running_.erase(it);
}

void TabDownloads::done(const platform::DownloadDone& d) {
  std::optional<std::string> id;
  // The entry's id is copied out before `stop` erases the record that holds it.
  if (auto it = running_.find(d.id); it != running_.end()) id = it->second.entry_id;
  stop(d.id);
  // Used when no running record has the engine's id.
  if (!id) id = match_finished(browser_, d);
  if (id) {
    // The size on disk replaces the count from the last tick, which may lag behind. When the file
    // cannot be measured, that count stays.
    const auto path = path_of(browser_, *id);
    (void)set_download_state(browser_, *id, d.ok ? "done" : "failed",
                             path ? file_size(*path) : std::nullopt);
  }
  // Runs after the new state is set, so the saved list and the refreshed pages both show the
  // outcome.
  save_downloads(browser_);
  refresh_downloads_pages(browser_, eval_in_tab_);
  if (!d.ok) return;
  notices_.show(app_, "Download complete",
                services::saved_to_text(app_.platform.user_folders, d.path));
}

}  // namespace qm::browser
