#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs/state/docs_state.h"
#include "util/result.h"

namespace qm::docs {

// One tab as the tab bar draws it.
struct DocTab {
  std::string id;  // the document's label
  std::string title;
  bool dirty = false;
  bool active = false;
  bool operator==(const DocTab&) const = default;
};

// What is left once a tab is taken out of its window.
struct TabClose {
  bool was_tab = false;                 // the label was one of the window's tabs
  bool window_empty = false;            // no tab is left: the tabbed window closes
  std::optional<std::string> activate;  // the tab to show now (the old one when it stays)
};

// Takes `label` out of the tab order. When it was the active tab, the next one is the tab now
// at its place, else the last one.
TabClose remove_tab(TabWindow& window, const std::string& label);

// remove_tab on the tabbed window `tab_window` of the documents' state, under its lock; an empty
// window's entry goes with its last tab.
TabClose close_tab_of(Docs& docs, const std::string& tab_window, const std::string& label);

// Appends the document to the end of the window's tab order (making the entry when missing).
void append_tab(Docs& docs, const std::string& tab_window, const std::string& label);

// Makes `label` the shown tab of the window; answers the tab order when it is one of its tabs,
// nothing (and no change) otherwise.
std::optional<std::vector<std::string>> set_active_tab(Docs& docs, const std::string& tab_window,
                                                       const std::string& label);

// The window's tabs in order; labels no longer open are skipped, an unknown window has none.
std::vector<DocTab> tab_list(Docs& docs, const std::string& tab_window);

// The list as the tab bar takes it: [{"id","title","dirty","active"}, …].
std::string tab_list_json(const std::vector<DocTab>& tabs);
// The script that redraws a tab bar with the list ("[]" when the list cannot be written).
std::string tab_bar_render_call(const std::vector<DocTab>& tabs);
// The window title the first active tab gives: "*" when dirty, the title, " — Quillmark Docs";
// nothing without an active tab.
std::optional<std::string> tab_window_title(const std::vector<DocTab>& tabs);

// The tabbed window a tab bar view acts on: "doctabbar-" n → "doctabs-" n, for a page of the
// app origin only; else "forbidden".
util::Result<std::string> tab_bar_window(std::string_view webview_label,
                                         const std::optional<std::string>& page_url);

// Where a new tab goes: the focused tabbed window, else any of them; nothing when none exists.
std::optional<std::string> pick_tab_window(Docs& docs,
                                           const std::optional<std::string>& focused_window);

}  // namespace qm::docs
