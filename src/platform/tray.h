#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "util/result.h"

namespace qm::platform {

// The tray icon's image: PNG file bytes, or `rgba` pixels (8 bits a channel, rows top to
// bottom, width * height * 4 bytes) when `png` is empty.
struct TrayImage {
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct TrayIconEvent {
  enum class Kind {
    left_click,    // primary activation: a left click, reported once it is complete
    middle_click,  // secondary activation
    context_menu,  // the host asks for the menu; it shows the item's menu itself
    scroll,
  };
  Kind kind = Kind::left_click;
  int x = 0;  // screen position, when the host gives one
  int y = 0;
  int scroll_delta = 0;  // scroll only
  bool scroll_horizontal = false;
};

struct TrayOptions {
  std::string id;         // stable identifier of the icon, e.g. "main"
  std::string title;      // the program's name, shown by some hosts
  std::string tooltip;    // tooltip title
  std::string icon_name;  // an icon theme name; may be empty when `icon` is given
  TrayImage icon;
  Menu menu;
};

struct TrayHandlers {
  // Every activated menu item's id. Separators, submenus and disabled items send nothing. A
  // click on a check item leaves its mark alone: the handler sets the state that really holds.
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void(const TrayIconEvent& event)> on_icon_event;
  // The tray came or went (a tray host started or stopped). Optional.
  std::function<void(bool available)> on_availability;
};

// One notification-area icon with its menu. Handlers run on the UI thread. The setters may be
// called from any thread; the change reaches the host through the UI thread. Setters answer
// false when no item has that id (the menu is left as it was).
class Tray {
 public:
  virtual ~Tray() = default;

  // Whether a tray host shows the icon now. Without a host the program runs on without a tray
  // and the icon appears when a host starts later.
  virtual bool available() const = 0;

  virtual void set_tooltip(const std::string& text) = 0;
  virtual std::string tooltip() const = 0;
  // Answers false when the image cannot be read (the old one stays).
  virtual bool set_icon(const TrayImage& image) = 0;

  virtual bool set_item_text(const std::string& id, const std::string& text) = 0;
  virtual bool set_item_enabled(const std::string& id, bool enabled) = 0;
  virtual bool set_item_checked(const std::string& id, bool checked) = 0;
  // Replaces every child of the submenu `id`, or fails with the fault (not a submenu, an id used
  // twice).
  virtual util::Status replace_submenu(const std::string& id, Menu items) = 0;

  // The menu as it stands now.
  virtual Menu menu() const = 0;
};

// Builds trays; one per backend. Called on the UI thread.
class TrayFactory {
 public:
  virtual ~TrayFactory() = default;

  struct Built {
    std::unique_ptr<Tray> tray;  // null on failure
    std::string error;
  };
  // Fails only for a menu or image that cannot be built; a missing tray host is no failure.
  virtual Built create_tray(TrayOptions options, TrayHandlers handlers) = 0;
};

}  // namespace qm::platform
