#include "browser/tabs/background_loads.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace qm::browser {

namespace {

using Loads = std::deque<std::function<void()>>;

// One load a turn of the loop: each starts a web process, which takes the UI thread a while.
void start_next(BrowserUi& ui, const std::shared_ptr<Loads>& rest) {
  if (rest->empty()) return;
  std::function<void()> load = std::move(rest->front());
  rest->pop_front();
  load();
  ui.app.platform.loop.post([&ui, rest] { start_next(ui, rest); });
}

// The held loads of `window` start now.
void start_held_loads(BrowserUi& ui, const std::string& window) {
  auto it = ui.background_loads.find(window);
  if (it == ui.background_loads.end()) return;
  HeldLoads held = std::move(it->second);
  ui.background_loads.erase(it);
  if (held.timer != 0) ui.app.platform.loop.cancel_timer(held.timer);
  auto rest = std::make_shared<Loads>();
  for (auto& [tab, load] : held.loads) rest->push_back(std::move(load));
  start_next(ui, rest);
}

// Re-arms the timer of `window`'s held loads: they start when it fires.
void start_after(BrowserUi& ui, const std::string& window, unsigned ms) {
  auto it = ui.background_loads.find(window);
  if (it == ui.background_loads.end()) return;
  if (it->second.timer != 0) ui.app.platform.loop.cancel_timer(it->second.timer);
  it->second.timer = ui.app.platform.loop.add_timer(ms, false, [&ui, window] {
    // Spent: it is not cancelled from inside its own call.
    if (auto held = ui.background_loads.find(window); held != ui.background_loads.end())
      held->second.timer = 0;
    start_held_loads(ui, window);
  });
}

}  // namespace

void hold_background_load(BrowserUi& ui, const std::string& window, const std::string& tab,
                          std::function<void()> load) {
  auto [it, added] = ui.background_loads.try_emplace(window);
  it->second.loads.emplace_back(tab, std::move(load));
  // A front page that takes long holds the others no longer than this.
  if (added) start_after(ui, window, kBackgroundLoadWaitMs);
}

void release_background_loads(BrowserUi& ui, const std::string& window) {
  auto it = ui.background_loads.find(window);
  if (it == ui.background_loads.end() || it->second.released) return;
  it->second.released = true;
  // The page that loaded draws its first frames through the UI thread, which the loads behind
  // it would take in turn.
  start_after(ui, window, kFrontPageDrawMs);
}

void start_held_load(BrowserUi& ui, const std::string& window, const std::string& tab) {
  auto it = ui.background_loads.find(window);
  if (it == ui.background_loads.end()) return;
  auto& loads = it->second.loads;
  for (auto load = loads.begin(); load != loads.end(); ++load) {
    if (load->first != tab) continue;
    std::function<void()> go = std::move(load->second);
    loads.erase(load);
    go();
    return;
  }
}

void after_first_page(BrowserUi& ui, std::function<void()> then) {
  if (ui.first_page_loaded) return then();
  ui.after_first_page.push_back(std::move(then));
}

void tab_page_loaded(BrowserUi& ui) {
  if (std::exchange(ui.first_page_loaded, true)) return;
  auto waiting =
      std::make_shared<std::vector<std::function<void()>>>(std::exchange(ui.after_first_page, {}));
  if (waiting->empty()) return;
  // After the frames it draws first, as the held loads are.
  ui.app.platform.loop.add_timer(kFrontPageDrawMs, false, [waiting] {
    for (auto& then : *waiting) then();
  });
}

}  // namespace qm::browser
