#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/menu.h"
#include "platform/window.h"

namespace qm::platform {

// The bookkeeping every backend's window manager does the same way: its windows in creation
// order, found by label, and the window-event and menu handlers. `W` is the backend's window.
// UI thread only; the backend checks the thread and makes the windows.
template <class W>
class WindowBook {
 public:
  W* find(const std::string& label) const {
    for (const auto& w : windows_)
      if (w->label() == label) return w.get();
    return nullptr;
  }
  // A window made from `args`; none when `label` is empty or taken.
  template <class... Args>
  W* add(const std::string& label, Args&&... args) {
    if (label.empty() || find(label)) return nullptr;
    windows_.push_back(std::make_unique<W>(std::forward<Args>(args)...));
    return windows_.back().get();
  }
  // The first view that `in_window(window, label)` finds, looking in each window in turn.
  template <class Lookup>
  auto find_view(const std::string& label, Lookup in_window) const
      -> decltype(in_window(std::declval<W&>(), label)) {
    for (const auto& w : windows_)
      if (auto* v = in_window(*w, label)) return v;
    return nullptr;
  }
  const std::vector<std::unique_ptr<W>>& all() const { return windows_; }
  std::vector<WindowInfo> infos() const {
    std::vector<WindowInfo> out;
    for (const auto& w : windows_)
      out.push_back({w->label(), w->title(), w->is_visible(), w->is_minimized(), w->is_focused()});
    return out;
  }
  // Out of the list before it is torn down: its destructor no longer finds itself.
  void remove(const std::string& label) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto& w) { return w->label() == label; });
    if (it == windows_.end()) return;
    std::unique_ptr<W> gone = std::move(*it);
    windows_.erase(it);
  }
  void clear() { windows_.clear(); }

  std::uint64_t add_event_handler(WindowEventHandler handler) {
    handlers_.emplace_back(next_, std::move(handler));
    return next_++;
  }
  void remove_event_handler(std::uint64_t id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
  }
  // Every handler, in the order added.
  void emit(const std::string& label, WindowEvent& event) const {
    auto handlers = handlers_;  // a handler may add or remove another
    for (auto& [id, h] : handlers) h(label, event);
  }
  void set_menu_handler(MenuHandler handler) { menu_handler_ = std::move(handler); }
  void menu_activated(const std::string& window_label, const std::string& id) const {
    if (menu_handler_) menu_handler_(window_label, id);
  }

 private:
  std::vector<std::unique_ptr<W>> windows_;
  std::vector<std::pair<std::uint64_t, WindowEventHandler>> handlers_;
  std::uint64_t next_ = 1;
  MenuHandler menu_handler_;
};

}  // namespace qm::platform
