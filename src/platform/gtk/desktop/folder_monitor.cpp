/*
 * Keeps one GIO monitor for each folder in the list last given and turns their events into calls
 * of the change handler. Events pass through on_changed, which filters them and queues a single
 * idle; the handler runs from that idle, not from inside the signal. The signals and the idle
 * carry this object's bare address, so the destructor has to end both.
 */
#include "platform/gtk/desktop/folder_monitor.h"

#include <set>
#include <utility>

#include "util/atomic_write.h"

namespace qm::platform::gtk {

GioFolderMonitor::~GioFolderMonitor() {
  if (idle_) g_source_remove(idle_);
  for (auto& [folder, watch] : watches_) drop(watch);
}

// Disconnects before cancelling, so nothing the monitor still has to tell can reach this object,
// even while GLib holds a reference of its own.
void GioFolderMonitor::drop(Watch& watch) {
  if (!watch.monitor.get()) return;
  if (watch.handler) g_signal_handler_disconnect(watch.monitor.get(), watch.handler);
  g_file_monitor_cancel(watch.monitor.get());
  watch.handler = 0;
}

void GioFolderMonitor::watch_folders(const std::vector<std::filesystem::path>& folders) {
  // The set removes duplicates: {a, b, a} leaves two folders. A folder already watched keeps its
  // monitor, so no change is missed by remaking it.
  const std::set<std::filesystem::path> wanted(folders.begin(), folders.end());
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    drop(it->second);
    it = watches_.erase(it);
  }
  for (const std::filesystem::path& folder : wanted) {
    if (watches_.contains(folder)) continue;
    GObjectRef<GFile> file = GObjectRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GError* error = nullptr;
    Watch watch;
    watch.monitor = GObjectRef<GFileMonitor>::adopt(
        g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (!watch.monitor.get()) {
      // A folder that fails is not entered in watches_, so the next watch_folders call tries it
      // again.
      g_clear_error(&error);
      continue;  // the poll still covers it
    }
    watch.handler = g_signal_connect(watch.monitor.get(), "changed", G_CALLBACK(on_changed), this);
    watches_.emplace(folder, std::move(watch));
  }
}

void GioFolderMonitor::set_change_handler(std::function<void()> on_change) {
  on_change_ = std::move(on_change);
}

void GioFolderMonitor::on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                                  gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
      event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED) {
    return;
  }
  // This program's own writes: their temporary made, written, removed or renamed over the
  // target. Telling of them would answer every failing retry with another one.
  if (file) {
    const GCharPtr name(g_file_get_basename(file));
    if (name.get() && util::is_atomic_write_temporary(name.get())) return;
  }
  auto* self = static_cast<GioFolderMonitor*>(data);
  // The queued idle covers this event too: ten events before it runs give one call.
  if (self->idle_) return;
  self->idle_ = g_idle_add(
      [](gpointer d) -> gboolean {
        auto* me = static_cast<GioFolderMonitor*>(d);
        // Cleared before the handler runs, so a change told of meanwhile queues a new idle.
        me->idle_ = 0;
        if (me->on_change_) me->on_change_();
        return G_SOURCE_REMOVE;
      },
      self);
}

}  // namespace qm::platform::gtk
