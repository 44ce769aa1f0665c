/*
 * Keeps window geometry between runs. capture() copies a live window's state into a map keyed by
 * label, save() writes that map out as JSON, load() rebuilds it, and apply() copies a record into
 * the options of a window yet to be made. attach() registers one handler that drives capture() and
 * save() from window events. load() has to run before apply() for records of an earlier run to
 * count.
 */
#include "services/window_state/window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/window_labels.h"
#include "util/atomic_write.h"
#include "util/json_text.h"
#include "util/read_file.h"

namespace qm::services {
namespace {

using ordered_json = nlohmann::ordered_json;

// A failure to create the parent directory only lands in ec and is not reported by itself; the
// result comes from the write alone.
bool write_file_atomically(const std::filesystem::path& target, const std::string& data) {
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  return static_cast<bool>(util::atomic_write(target, data));
}

// Writes out only on success, so a caller can preset a default and ignore the result. A missing
// key, a string or a fraction is refused. The range is checked while the value is still a long
// long, before it is narrowed: 1000000 passes, 1000001 does not.
bool read_int(const ordered_json& rec, const char* key, int& out) {
  auto it = rec.find(key);
  if (it == rec.end() || !it->is_number_integer()) return false;
  auto v = it->get<long long>();
  if (v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

bool read_bool(const ordered_json& rec, const char* key, bool& out) {
  auto it = rec.find(key);
  if (it == rec.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {}

WindowStateStore::~WindowStateStore() {
  // The registered handler holds this, so it must be removed before the store is gone. The manager
  // therefore has to be alive here, unless detach() was called earlier.
  detach();
}

void WindowStateStore::detach() {
  if (manager_) manager_->remove_event_handler(handler_);
  manager_ = nullptr;
}

bool WindowStateStore::tracks(std::string_view label) {
  return !label.empty() && !label.starts_with("doc") && label != core::kQuickWindow;
}

bool WindowStateStore::load() {
  // Cleared before reading, so a load that fails leaves an empty store and not the former records.
  states_.clear();
  const auto text = util::read_file(file_);
  if (!text) return !std::filesystem::exists(file_);
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // tests.
  ordered_json doc = ordered_json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  for (const auto& [label, rec] : doc.items()) {
    if (!tracks(label) || !rec.is_object()) continue;
    WindowState s;
    bool ok = read_int(rec, "width", s.width) && read_int(rec, "height", s.height) &&
              read_int(rec, "x", s.x) && read_int(rec, "y", s.y);
    if (!ok || s.width <= 0 || s.height <= 0) continue;
    // Defaults for a record without prev_x or prev_y: one with x 40 and no prev_x gets prev_x 40.
    s.prev_x = s.x;
    s.prev_y = s.y;
    read_int(rec, "prev_x", s.prev_x);
    read_int(rec, "prev_y", s.prev_y);
    read_bool(rec, "maximized", s.maximized);
    read_bool(rec, "visible", s.visible);
    read_bool(rec, "decorated", s.decorated);
    read_bool(rec, "fullscreen", s.fullscreen);
    states_[label] = s;
  }
  return true;
}

bool WindowStateStore::save() const {
  ordered_json doc = ordered_json::object();
  for (const auto& [label, s] : states_) {
    doc[label] = ordered_json{{"width", s.width},
                              {"height", s.height},
                              {"x", s.x},
                              {"y", s.y},
                              {"prev_x", s.prev_x},
                              {"prev_y", s.prev_y},
                              {"maximized", s.maximized},
                              {"visible", s.visible},
                              {"decorated", s.decorated},
                              {"fullscreen", s.fullscreen}};
  }
  return write_file_atomically(file_, util::json_text(doc, 2) + "\n");
}

void WindowStateStore::capture(const platform::Window& window) {
  const std::string& label = window.label();
  if (!tracks(label)) return;
  // A minimised window reports no useful geometry; keep what was seen before.
  if (window.is_minimized() && states_.count(label)) return;
  // A label seen for the first time gets a record with zero width and height, which the size test
  // further down relies on.
  WindowState& s = states_[label];
  platform::Point pos = window.position();
  s.maximized = window.is_maximized();
  s.fullscreen = window.is_fullscreen();
  s.visible = window.is_visible();
  s.decorated = window.is_decorated();
  // These follow the window in any state, while prev_x and prev_y move only with a normal window.
  // A window at 100,80 that maximizes to 0,0 gets x,y 0,0 but keeps prev 100,80.
  s.x = pos.x;
  s.y = pos.y;
  // While maximized or full screen, the size and place to return to stay as they were.
  if (!s.maximized && !s.fullscreen) {
    platform::Size size = window.inner_size();
    s.width = size.width;
    s.height = size.height;
    s.prev_x = pos.x;
    s.prev_y = pos.y;
  } else if (s.width <= 0 || s.height <= 0) {
    // First seen while maximized or full screen, so there is no earlier size to keep. The present
    // one is taken, since load() drops a record with zero width.
    platform::Size size = window.inner_size();
    s.width = size.width;
    s.height = size.height;
    s.prev_x = pos.x;
    s.prev_y = pos.y;
  }
}

std::optional<WindowState> WindowStateStore::get(const std::string& label) const {
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::apply(platform::WindowOptions& options) const {
  if (!tracks(options.label)) return;
  auto s = get(options.label);
  if (!s) return;
  options.size = platform::Size{s->width, s->height};
  if (options.min_size) {
    // A saved width of 300 with a minimum of 400 gives 400.
    options.size.width = std::max(options.size.width, options.min_size->width);
    options.size.height = std::max(options.size.height, options.min_size->height);
  }
  // The position from before maximizing, so that unmaximizing the new window has the right place
  // to go back to.
  options.position = platform::Point{s->prev_x, s->prev_y};
  options.maximized = s->maximized;
  options.decorated = s->decorated;
}

void WindowStateStore::attach(platform::WindowManager& manager) {
  // Keeps at most one handler registered; handler_ holds a single id, so an older handler could no
  // longer be removed once it is overwritten.
  detach();
  manager_ = &manager;
  handler_ = manager.add_event_handler(
      [this, &manager](const std::string& label, platform::WindowEvent& event) {
        if (!tracks(label)) return;
        using K = platform::WindowEvent::Kind;
        switch (event.kind) {
          case K::moved:
          case K::resized:
          case K::minimized:
          case K::restored:
            if (platform::Window* w = manager.window(label)) capture(*w);
            break;
          case K::close_requested:
            if (platform::Window* w = manager.window(label)) capture(*w);
            // Moves and resizes change only the map; the file is written here and on destruction.
            save();
            break;
          case K::destroyed:
            save();
            break;
          default:
            break;
        }
      });
}

}  // namespace qm::services
