/*
 * Connects the browser's record, the self-test and tab navigation to the windows, the shell and
 * the offline runtime. Work on windows is posted to the event loop, so callers return before it
 * happens, and what a posted step refers to must outlive it. The remaining methods forward
 * directly on the calling thread.
 */
#include "browser/program_hooks.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "browser/menu/browser_menu.h"
#include "browser/state/browser_state.h"
#include "browser/storage/session_file.h"
#include "browser/windows/chrome_state.h"
#include "platform/event_loop.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace qm::browser {

// The windows whose chrome state changed since the last push; one lock, held for one step.
struct ProgramRecordHost::PendingPushes {
  // Guards both fields below, which have to change together.
  std::mutex lock;
  std::set<std::string> windows;
  bool scheduled = false;
};

ProgramRecordHost::ProgramRecordHost(platform::Platform& platform, offline::OfflineRuntime& offline)
    : platform_(platform), offline_(offline), pending_(std::make_shared<PendingPushes>()) {}

// Gathers requests so that each window is pushed once per posted step: calls for a, b and a before
// the step runs post one step that pushes a and b.
void ProgramRecordHost::push_chrome_state(Browser& b, const std::string& window) {
  // Set before the early return, so a call that joins a waiting step marks the session too.
  b.session_dirty = true;
  {
    std::lock_guard hold(pending_->lock);
    pending_->windows.insert(window);
    if (pending_->scheduled) return;
    pending_->scheduled = true;
  }
  platform_.loop.post([&platform = platform_, &b, pending = pending_] {
    std::set<std::string> windows;
    {
      std::lock_guard hold(pending->lock);
      // Emptying the set and clearing the flag under one lock means a later request posts a new
      // step and is not lost. The pushes run after the lock is released, so one that asks for
      // another push can't deadlock.
      windows.swap(pending->windows);
      pending->scheduled = false;
    }
    for (const std::string& label : windows) browser::push_chrome_state(b, platform.windows, label);
  });
}

void ProgramRecordHost::reload_tab(Browser&, const std::string& tab) {
  platform_.loop.post([&platform = platform_, tab] {
    // Looked up when the step runs, as the tab may have closed since; then nothing is reloaded.
    if (platform::WebView* view = platform.windows.web_view(tab)) view->reload();
  });
}

void ProgramRecordHost::save_session(Browser& b) {
  browser::save_session(b);
}

std::optional<util::AesKey> ProgramRecordHost::offline_key() {
  return offline_.offline_key();
}

std::string ProgramSelftestLinks::window_list_json() {
  return shell_.window_list_json();
}

void ProgramSelftestLinks::refresh_window_list() {
  shell_.refresh_window_list();
}

void ProgramSelftestLinks::menu_command(const std::string& id) {
  menu_.command(id);
}

void ProgramSelftestLinks::open_file_target(const std::string& path) {
  host_.open_file_target(path, std::nullopt);
}

NavigationActions tab_outside_actions(core::App& app, BrowserShellActions& shell) {
  NavigationActions actions;
  actions.open_url_external = [&app, &shell](const util::Url& url) {
    // The URL is copied for the later step, and the opener's result is dropped because the caller
    // has already gone on.
    app.platform.loop.post([&shell, url] { (void)shell.open_url_external(url); });
  };
  actions.open_file_target = nullptr;
  return actions;
}

}  // namespace qm::browser
