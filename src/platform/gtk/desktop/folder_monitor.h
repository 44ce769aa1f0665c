#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform/folder_monitor.h"
#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {

// One GIO directory monitor per watched folder. The monitors tell on the thread whose main
// context made them: the UI thread. A burst of events runs the handler once, from an idle.
class GioFolderMonitor final : public FolderMonitor {
 public:
  GioFolderMonitor() = default;
  ~GioFolderMonitor() override;
  GioFolderMonitor(const GioFolderMonitor&) = delete;
  GioFolderMonitor& operator=(const GioFolderMonitor&) = delete;

  void watch_folders(const std::vector<std::filesystem::path>& folders) override;
  void set_change_handler(std::function<void()> on_change) override;

 private:
  static void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
  struct Watch {
    GObjectRef<GFileMonitor> monitor;
    gulong handler = 0;
  };
  void drop(Watch& watch);

  std::map<std::filesystem::path, Watch> watches_;
  std::function<void()> on_change_;
  unsigned idle_ = 0;
};

}  // namespace qm::platform::gtk
