/*
 * Holds a tray's menu, tooltip and icon in memory and passes simulated host events to the
 * program's handlers. Menu changes and clicks both go through model_, so a click is judged by the
 * current menu, not the one given at creation. The factory checks refusal and the menu before it
 * builds a tray.
 */
#include "platform/fake/fake_tray.h"

namespace qm::platform::fake {

FakeTray::FakeTray(TrayOptions options, TrayHandlers handlers)
    : options_(std::move(options)),
      handlers_(std::move(handlers)),
      model_(options_.menu),
      tooltip_(options_.tooltip),
      icon_(options_.icon) {}

void FakeTray::set_tooltip(const std::string& text) {
  std::lock_guard lock(mutex_);
  tooltip_ = text;
}

std::string FakeTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

bool FakeTray::set_icon(const TrayImage& image) {
  // PNG bytes are accepted unparsed; raw pixels need exactly four bytes each, so a 2 by 2 image
  // needs 16. An unreadable image leaves the old icon in place.
  bool readable = !image.png.empty() ||
                  (image.width > 0 && image.height > 0 &&
                   image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4);
  if (!readable) return false;
  std::lock_guard lock(mutex_);
  icon_ = image;
  return true;
}

bool FakeTray::set_item_text(const std::string& id, const std::string& text) {
  return model_.set_text(id, text).known;
}

bool FakeTray::set_item_enabled(const std::string& id, bool enabled) {
  return model_.set_enabled(id, enabled).known;
}

bool FakeTray::set_item_checked(const std::string& id, bool checked) {
  return model_.set_checked(id, checked).known;
}

util::Status FakeTray::replace_submenu(const std::string& id, Menu items) {
  return model_.replace_children(id, items);
}

bool FakeTray::click(const std::string& id) {
  auto number = model_.number_of(id);
  if (!number || !model_.activatable_id(*number)) return false;
  if (handlers_.on_menu_event) handlers_.on_menu_event(id);
  return true;
}

void FakeTray::fire_icon_event(const TrayIconEvent& event) {
  if (handlers_.on_icon_event) handlers_.on_icon_event(event);
}

void FakeTray::set_available(bool available) {
  if (available == available_) return;
  // Updated before the handler runs, so a handler that asks available() gets the new state.
  available_ = available;
  if (handlers_.on_availability) handlers_.on_availability(available);
}

TrayFactory::Built FakeTrayFactory::create_tray(TrayOptions options, TrayHandlers handlers) {
  if (!refusal.empty()) return {nullptr, refusal};
  if (auto fault = NumberedMenu::check_items(options.menu); !fault) return {nullptr, fault.error()};
  auto tray = std::make_unique<FakeTray>(std::move(options), std::move(handlers));
  // Taken before ownership moves to the caller, so last_ is valid only while the caller keeps the
  // tray alive.
  last_ = tray.get();
  ++created_;
  return {std::move(tray), {}};
}

}  // namespace qm::platform::fake
