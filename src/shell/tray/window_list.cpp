/*
 * Turns the native windows into a sorted list of entries and pushes it to the tray submenu and to
 * the main page. A repeating UI-loop timer drives refresh_window_list, which collects the entries,
 * joins them into a signature and stops when that equals the one kept in ShellRuntime, unless
 * forced. The window label is the identity throughout: it decides the kind, supplies the sort
 * number and returns behind "win:" as the menu id that focus_window_menu takes apart.
 */
#include "shell/tray/window_list.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>

#include "browser/api/browser_shell_service.h"
#include "core/window_labels.h"
#include "platform/event_loop.h"
#include "platform/tray.h"
#include "platform/web_view.h"
#include "shell/settings/shared.h"
#include "shell/tray/shell_links.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace qm::shell {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kTitleLimit = 80;
constexpr unsigned kRefreshMs = 1200;

// Covers the no-break and other Unicode spaces besides the ASCII ones; the zero-width space U+200B
// lies just past the range and counts as text.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim_white_space(std::string_view text) {
  // These start crossed, so text that is all white space leaves begin above end and gives an empty
  // string. For " a b " they finish at 1 and 4, which keeps the inner space.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    if (!is_white_space(util::utf8_next(text, pos))) {
      begin = std::min(begin, start);
      end = pos;
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

// Counts decoded characters, not bytes, so the cut falls between UTF-8 sequences; shorter text
// comes back whole.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    util::utf8_next(text, pos);
  }
  return std::string(text.substr(0, pos));
}

Json entry_value(const WindowEntry& e) {
  return Json{{"focused", e.focused},
              {"id", e.id},
              {"kind", e.kind},
              {"minimized", e.minimized},
              {"title", e.title}};
}

std::string compact(const Json& value) {
  return util::json_text(value);
}

}  // namespace

std::optional<std::string> window_kind(Shared& shared, const std::string& label) {
  if (label.starts_with("browser-")) {
    auto is_private = shell_runtime(shared)->links.browser->window_private(label);
    // Without an answer from the browser the window counts as private, so window_entry_title hides
    // its real title instead of listing it.
    return is_private.value_or(true) ? "private" : "browser";
  }
  if (label.starts_with("doc-") || label.starts_with("doctabs-")) return "doc";
  return std::nullopt;
}

std::uint64_t window_sort_number(std::string_view label) {
  // With no "-" in the label, rfind gives npos, and adding 1 wraps to 0, so the whole label is
  // tried as a number.
  std::string_view digits = label.substr(label.rfind('-') + 1);
  // std::from_chars does not accept a leading plus sign, so one is taken off here.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Overflow sets the error and trailing text leaves `end` short: "doc-12" gives 12, "doc-12a"
  // gives 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

std::string window_entry_title(std::string_view kind, std::string_view window_title) {
  // The entry carries only this fixed text, so a private page's title reaches neither the menu,
  // the JSON nor the signature.
  if (kind == "private") return "Private window";
  std::string title = util::utf8_valid(window_title);
  // The loop takes off repeats, so "Plan — Quillmark — Quillmark" becomes "Plan". Each suffix
  // includes its dash, so a title of just "Quillmark" stays.
  for (std::string_view suffix :
       {" \u2014 Quillmark Browser", " \u2014 Quillmark Docs", " \u2014 Quillmark"}) {
    while (title.ends_with(suffix)) title.resize(title.size() - suffix.size());
  }
  title = trim_white_space(title);
  // Tested after stripping and trimming, so a title that held nothing but a suffix gets the
  // default too.
  if (title.empty()) title = kind == "doc" ? "Document" : "Quillmark Browser";
  return first_chars(title, kTitleLimit);
}

std::optional<WindowEntry> window_entry(Shared& shared, const platform::WindowInfo& window) {
  auto kind = window_kind(shared, window.label);
  if (!kind) return std::nullopt;
  // A minimised window may report itself as not visible, yet it stays listed so that it can be
  // brought back.
  if (!window.visible && !window.minimized) return std::nullopt;
  return WindowEntry{window_sort_number(window.label),        window.label,     *kind,
                     window_entry_title(*kind, window.title), window.minimized, window.focused};
}

// Both flags take part, so a mere change of focus or minimising counts as a change of the list.
// The sort number is left out because the id already determines it.
std::string window_entry_signature(const WindowEntry& e) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return e.id + "|" + e.kind + "|" + e.title + "|" + flag(e.minimized) + "|" + flag(e.focused);
}

std::string window_list_signature(const std::vector<WindowEntry>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += '\n';
    out += window_entry_signature(entries[i]);
  }
  return out;
}

std::string window_entry_json(const WindowEntry& entry) {
  return compact(entry_value(entry));
}

std::string window_list_json(const std::vector<WindowEntry>& entries) {
  Json windows = Json::array();
  for (const auto& e : entries) windows.push_back(entry_value(e));
  return compact(Json{{"count", entries.size()}, {"windows", std::move(windows)}});
}

std::string window_menu_text(const WindowEntry& e) {
  std::string text = e.kind == "doc"       ? "Document: " + e.title
                     : e.kind == "browser" ? "Browser: " + e.title
                                           : e.title;
  if (e.minimized) text += " (minimised)";
  return text;
}

std::vector<WindowEntry> collect_window_list(ShellApp& app) {
  std::vector<WindowEntry> entries;
  for (const auto& info : app.platform.windows.windows()) {
    if (auto entry = window_entry(app.shared, info)) entries.push_back(std::move(*entry));
  }
  // Browser and private windows form one group after the documents: browser-1, doc-7, doc-3 become
  // doc-3, doc-7, browser-1. Stability matters for labels that share the number 0.
  std::stable_sort(entries.begin(), entries.end(), [](const WindowEntry& a, const WindowEntry& b) {
    bool a_doc = a.kind == "doc", b_doc = b.kind == "doc";
    if (a_doc != b_doc) return a_doc;
    return a.n < b.n;
  });
  return entries;
}

std::string window_list_snapshot(ShellApp& app) {
  return window_list_json(collect_window_list(app));
}

platform::MenuItem open_windows_submenu() {
  return platform::MenuItem::submenu(kWindowsSubmenuId, "Open windows", {}).disabled();
}

void refresh_window_list(ShellApp& app, bool force) {
  auto entries = collect_window_list(app);
  std::string signature = window_list_signature(entries);
  auto runtime = shell_runtime(app.shared);
  // Held until both pushes are done, so the stored signature and what is shown cannot drift apart
  // between callers. The tray lock is taken inside this one; code that needs both must keep that
  // order.
  std::lock_guard signature_lock(runtime->window_list_signature_lock);
  // The stored signature starts empty, as does that of an empty list, so an unforced first refresh
  // without windows pushes nothing; the submenu already starts out disabled.
  if (!force && signature == runtime->window_list_signature) return;
  runtime->window_list_signature = std::move(signature);

  {
    std::lock_guard tray_lock(app.shared.tray_lock);
    if (platform::Tray* tray = app.shared.tray.get()) {
      platform::Menu items;
      for (const auto& e : entries) {
        items.push_back(platform::MenuItem::item("win:" + e.id, window_menu_text(e)));
      }
      (void)tray->replace_submenu(kWindowsSubmenuId, std::move(items));
      tray->set_item_text(kWindowsSubmenuId,
                          entries.empty()
                              ? std::string("Open windows")
                              : "Open windows (" + std::to_string(entries.size()) + ")");
      tray->set_item_enabled(kWindowsSubmenuId, !entries.empty());
    }
  }
  if (platform::WebView* main = app.platform.windows.web_view(core::kMainWindow)) {
    // The && guard makes the script do nothing on a page that has not defined the object. The JSON
    // is passed as an object literal, not as a quoted string.
    main->eval("window.__QUILLMARK_WINDOWS__&&window.__QUILLMARK_WINDOWS__.set(" +
               window_list_json(entries) + ");");
  }
}

bool focus_window(ShellApp& app, const std::string& label) {
  // Keeps this path to listed kinds: "main" has no kind and is refused even though such a window
  // may exist.
  if (!window_kind(app.shared, label)) return false;
  platform::Window* window = app.platform.windows.window(label);
  if (!window) return false;
  window->unminimize();
  window->show();
  window->focus();
  return true;
}

// The submenu's own id "win:tray" also lands here: "tray" has no kind, so no window is focused,
// but the id still counts as handled.
bool focus_window_menu(ShellApp& app, const std::string& id) {
  if (!id.starts_with("win:")) return false;
  focus_window(app, id.substr(4));
  return true;
}

platform::TimerId start_window_list_thread(ShellApp& app) {
  // The callback holds `app` by reference, so `app` must outlive the timer.
  return app.platform.loop.add_timer(kRefreshMs, true, [&app] { refresh_window_list(app, false); });
}

}  // namespace qm::shell
