#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/numbered_menu.h"
#include "platform/tray.h"

namespace qm::platform::fake {

// A tray that keeps its menu in memory. Tests read what the program set and fire the events a
// tray host would send.
class FakeTray : public Tray {
 public:
  FakeTray(TrayOptions options, TrayHandlers handlers);

  bool available() const override { return available_; }
  void set_tooltip(const std::string& text) override;
  std::string tooltip() const override;
  bool set_icon(const TrayImage& image) override;
  bool set_item_text(const std::string& id, const std::string& text) override;
  bool set_item_enabled(const std::string& id, bool enabled) override;
  bool set_item_checked(const std::string& id, bool checked) override;
  util::Status replace_submenu(const std::string& id, Menu items) override;
  Menu menu() const override { return model_.items(); }

  // As a host would: a click on the entry `id` reaches on_menu_event only when the entry is an
  // enabled item or check item. Answers whether it was delivered.
  bool click(const std::string& id);
  void fire_icon_event(const TrayIconEvent& event);
  // A host starting or stopping.
  void set_available(bool available);

  const TrayOptions& options() const { return options_; }
  const TrayImage& icon() const { return icon_; }

 private:
  TrayOptions options_;
  TrayHandlers handlers_;
  NumberedMenu model_;
  mutable std::mutex mutex_;
  std::string tooltip_;
  TrayImage icon_;
  bool available_ = true;
};

// Hands out FakeTrays and keeps a pointer to the last one built.
class FakeTrayFactory : public TrayFactory {
 public:
  Built create_tray(TrayOptions options, TrayHandlers handlers) override;

  // The last tray built; null before. Owned by whoever took it from create_tray.
  FakeTray* last() const { return last_; }
  int created() const { return created_; }
  // When set, every create_tray fails with this text (a host-side failure).
  std::string refusal;

 private:
  FakeTray* last_ = nullptr;
  int created_ = 0;
};

}  // namespace qm::platform::fake
