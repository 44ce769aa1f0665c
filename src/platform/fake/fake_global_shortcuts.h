#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"

namespace qm::platform::fake {

// Registrations kept in memory. Tests mark keys as held by another program, take the whole
// facility away, and press registered shortcuts.
class FakeGlobalShortcuts : public GlobalShortcuts {
 public:
  void set_handler(ShortcutHandler handler) override { handler_ = std::move(handler); }
  util::Status register_shortcut(const KeyCombo& shortcut) override;
  util::Status unregister_shortcut(const KeyCombo& shortcut) override;
  bool is_registered(const KeyCombo& shortcut) const override;

  // Another program holds `shortcut`: registering it fails.
  void hold_elsewhere(const KeyCombo& shortcut) { held_elsewhere_.push_back(shortcut); }
  // Every call fails with `reason` (no display, no grabs); nullopt gives the facility back.
  void set_unavailable(std::optional<std::string> reason) { unavailable_ = std::move(reason); }

  // As the system would: delivers the event only for a registered shortcut. Answers whether
  // it was delivered.
  bool press(const KeyCombo& shortcut) { return fire(shortcut, ShortcutState::pressed); }
  bool release(const KeyCombo& shortcut) { return fire(shortcut, ShortcutState::released); }

  const std::vector<KeyCombo>& registered() const { return registered_; }
  // "register Ctrl+Shift+E", "unregister Ctrl+Alt+N", in call order.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  bool fire(const KeyCombo& shortcut, ShortcutState state);

  ShortcutHandler handler_;
  std::vector<KeyCombo> registered_;
  std::vector<KeyCombo> held_elsewhere_;
  std::optional<std::string> unavailable_;
  std::vector<std::string> calls_;
};

}  // namespace qm::platform::fake
