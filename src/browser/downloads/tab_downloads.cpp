#include "browser/downloads/tab_downloads.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "browser/downloads/download_list.h"
#include "browser/files/browser_files.h"
#include "browser/state/browser.h"
#include "browser/state/labels.h"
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

// A free name in the Downloads folder, taken at once by an empty file: the engine overwrites its
// destination, so a second download of the same name must find the first one's name taken.
fs::path reserve_target(const platform::UserFolders& folders, const std::string& suggested) {
  fs::path target;
  for (int attempt = 0; attempt < 8; ++attempt) {
    target = services::download_destination(folders, suggested);
    if (std::FILE* f = std::fopen(target.c_str(), "wx")) {
      std::fclose(f);
      break;
    }
  }
  return target;
}

}  // namespace

TabDownloads::TabDownloads(Browser& browser, core::App& app, services::Notices& notices,
                           EvalInTab eval_in_tab)
    : browser_(browser), app_(app), notices_(notices), eval_in_tab_(std::move(eval_in_tab)) {}

TabDownloads::~TabDownloads() {
  for (const auto& [id, running] : running_) app_.platform.loop.cancel_timer(running.timer);
}

void TabDownloads::attach(platform::WebView& view, const std::string& tab_label) {
  platform::WebViewHandlers& h = view.handlers();
  h.download_started = [this, tab_label](const platform::DownloadStart& s) {
    return std::optional<std::string>(started(tab_label, s));
  };
  h.download_progress = [this](const platform::DownloadProgress& p) { progress(p); };
  h.download_done = [this](const platform::DownloadDone& d) { done(d); };
}

std::string TabDownloads::started(const std::string& tab_label,
                                  const platform::DownloadStart& start) {
  const bool is_private = tab_is_private(browser_, tab_label);
  const fs::path target = reserve_target(app_.platform.user_folders, start.suggested_name);
  Download entry;
  entry.url = start.url;
  entry.path = target.string();
  entry.name = target.filename().string();
  entry.started = static_cast<std::int64_t>(browser_.env.now_ms());
  entry.state = "progress";
  entry.is_private = is_private;
  {
    auto list = browser_.downloads.lock();
    entry.id = new_download_id(*list, browser_.env.now_ms());
    list->insert(list->begin(), entry);
  }
  stop(start.id);  // an engine id seen again starts afresh
  Running& r = running_[start.id];
  r.entry_id = entry.id;
  r.timer = app_.platform.loop.add_timer(kDownloadProgressMs, true,
                                         [this, engine_id = start.id] { tick(engine_id); });
  refresh_downloads_pages(browser_, eval_in_tab_);
  return entry.path;
}

void TabDownloads::progress(const platform::DownloadProgress& p) {
  auto it = running_.find(p.id);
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
  if (auto it = running_.find(d.id); it != running_.end()) id = it->second.entry_id;
  stop(d.id);
  if (!id) id = match_finished(browser_, d);
  if (id) {
    const auto path = path_of(browser_, *id);
    (void)set_download_state(browser_, *id, d.ok ? "done" : "failed",
                             path ? file_size(*path) : std::nullopt);
  }
  save_downloads(browser_);
  refresh_downloads_pages(browser_, eval_in_tab_);
  if (!d.ok) return;
  const fs::path final_path(d.path);
  const std::string name =
      final_path.filename().empty() ? "File" : util::path_display(final_path.filename());
  notices_.show(app_, "Download complete", name + " saved to Downloads");
}

}  // namespace qm::browser
