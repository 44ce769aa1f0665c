/*
 * Carries out chrome and menu operations on live browser windows. Tab operations that need the
 * browser's own records are passed to the free functions of the same or a similar name, while page
 * and window actions look up a platform object by label and act on it directly. Labels are
 * resolved anew on each call, and a missing window or view turns the direct actions into no-ops or
 * empty answers. Nothing found is kept between calls; the one later step, the find result, repeats
 * its lookups.
 */
#include "browser/commands/ui_chrome_host.h"
#include "browser/windows/layout.h"

#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/opening/browser_windows.h"
#include "browser/tabs/page_progress.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/chrome_state.h"
#include "browser/windows/window_tab_updates.h"
#include "platform/window.h"
#include "util/json_text.h"

namespace qm::browser {
namespace {

// Maps the menu's command to the platform's. The select_all case leaves the switch to reach the
// final return, so there is a result on every path; a new EditCommand needs its own case or it
// would select everything.
platform::EditingCommand editing_command(EditCommand command) {
  switch (command) {
    case EditCommand::undo:
      return platform::EditingCommand::undo;
    case EditCommand::redo:
      return platform::EditingCommand::redo;
    case EditCommand::cut:
      return platform::EditingCommand::cut;
    case EditCommand::copy:
      return platform::EditingCommand::copy;
    case EditCommand::paste:
      return platform::EditingCommand::paste;
    case EditCommand::select_all:
      break;
  }
  return platform::EditingCommand::select_all;
}

}  // namespace

// The pointer may be null and is meant for the current call only; callers test it before use.
platform::Window* UiChromeHost::native(const std::string& window) {
  return ui_().app.platform.windows.window(window);
}

// Serves tab labels and chrome labels alike, because both are looked up in the same platform table
// of web views.
platform::WebView* UiChromeHost::view(const std::string& label) {
  return ui_().app.platform.windows.web_view(label);
}

// Two lookups can fail here: the window label may yield no chrome label, or no view may carry that
// label. Both give null, so callers need a single test.
platform::WebView* UiChromeHost::chrome_view(const std::string& window) {
  const auto chrome = chrome_label(window);
  return chrome ? view(*chrome) : nullptr;
}

std::optional<std::string> UiChromeHost::create_tab(const std::string& window,
                                                    const std::optional<std::string>& url,
                                                    bool activate,
                                                    std::optional<std::size_t> index) {
  TabPlace place;
  // The flag set to true is what marks the index as given, so index 0 stays distinct from no
  // index, where the TabPlace keeps its defaults.
  if (index) place = {true, *index};
  // The namespace is spelled out because the member of the same name hides the free function; an
  // unqualified call would look only at this class and not compile. The other forwarding methods
  // do the same where names coincide.
  return browser::create_tab(ui_(), window, url, activate, place);
}

void UiChromeHost::activate_tab(const std::string& window, const std::string& tab) {
  browser::activate_tab(ui_(), window, tab);
}

void UiChromeHost::close_tab(const std::string& window, const std::string& tab) {
  browser::close_tab(ui_(), window, tab);
}

void UiChromeHost::reopen_tab(const std::string& window) {
  reopen_closed_tab(ui_(), window);
}

void UiChromeHost::refresh_tab_window(const std::string& tab) {
  browser::refresh_tab_window(ui_(), tab);
}

std::optional<double> UiChromeHost::set_tab_zoom(const std::string& tab, double delta) {
  // This call gets only the browser record and the change in zoom. Setting an absolute zoom on the
  // web view is a separate operation, set_tab_view_zoom.
  const auto [found, zoom] = browser::set_tab_zoom(ui_().browser, tab, delta);
  // The found flag decides, so a missing tab is not reported as a zoom value.
  if (!found) return std::nullopt;
  return zoom;
}

void UiChromeHost::start_tab_navigation(const std::string& tab, const std::string& url) {
  browser::start_tab_navigation(ui_().browser, tab, url);
}

void UiChromeHost::clear_tab_prompt(const std::string& tab) {
  browser::clear_tab_prompt(ui_().browser, tab);
}

void UiChromeHost::track_page_progress(const std::string& tab) {
  browser::track_page_progress(ui_(), tab);
}

void UiChromeHost::open_file_target(const std::filesystem::path& path,
                                    const std::optional<std::string>& tab) {
  browser::open_file_target(ui_(), path.string(), tab);
}

void UiChromeHost::eval_in_tab(const std::string& tab, const std::string& script) {
  browser::eval_in_tab(ui_(), tab, script);
}

void UiChromeHost::step_tab(const std::string& tab, PageStep step) {
  platform::WebView* v = view(tab);
  // The tab's view can be gone by the time a command arrives, and then the step is dropped without
  // a sign to the caller.
  if (!v) return;
  switch (step) {
    case PageStep::back:
      v->back();
      return;
    case PageStep::forward:
      v->forward();
      return;
    case PageStep::stop:
      v->stop();
      return;
  }
}

void UiChromeHost::find_in_tab(const std::string& tab, const std::string& text, bool backwards) {
  platform::WebView* v = view(tab);
  if (!v) return;
  // Empty text means that the search ended: the marks of the last one are cleared, and no count is
  // sent to the chrome.
  if (text.empty()) {
    v->find_clear();
    return;
  }
  platform::FindOptions options;
  options.backwards = backwards;
  // The callback below can run after this method has returned, so it holds the BrowserUi itself,
  // which must outlive the search, and copies of the tab label and text. It does not use this host
  // object.
  BrowserUi& ui = ui_();
  // The window is looked up when the count arrives: the tab may have gone by then.
  // The count names its text: the bar shows it only while the text is still in its field.
  v->find(text, options, [&ui, tab, text](std::size_t matches) {
    // The result goes to the window that holds the tab when the count arrives, which need not be
    // the one where the search began.
    const auto window = window_label_of_tab(tab);
    const auto chrome = window ? chrome_label(*window) : std::nullopt;
    if (!chrome || !ui.app.platform.windows.web_view(tab)) return;
    // The script does nothing while the chrome page has no __B object. Writing the text as JSON
    // quotes and escapes it, so quotes or backslashes in a search cannot break the script: 3
    // matches for "cat" give findResult(3,"cat").
    if (platform::WebView* c = ui.app.platform.windows.web_view(*chrome))
      c->eval("window.__B&&window.__B.findResult(" + std::to_string(matches) + "," +
              util::json_text(nlohmann::json(text)) + ");");
  });
}

void UiChromeHost::reload_tab(const std::string& tab) {
  if (platform::WebView* v = view(tab)) v->reload();
}

void UiChromeHost::navigate_tab(const std::string& tab, const std::string& url) {
  platform::WebView* v = view(tab);
  if (!v) return;
  v->navigate(url);
  // Focus moves to the page after the address is handed over, so that keys go to it rather than to
  // the chrome.
  v->focus();
}

void UiChromeHost::set_tab_view_zoom(const std::string& tab, double zoom) {
  // Takes the zoom itself, not a change to it, and leaves the browser record alone.
  if (platform::WebView* v = view(tab)) v->set_zoom(zoom);
}

void UiChromeHost::print_tab(const std::string& tab) {
  // A page that cannot be printed is skipped like any failing step of an op.
  if (platform::WebView* v = view(tab)) (void)v->print_interactive();
}

void UiChromeHost::open_devtools(const std::string& tab) {
  if (platform::WebView* v = view(tab)) v->open_devtools();
}

std::string UiChromeHost::chrome_state(const std::string& window) {
  return browser::chrome_state(ui_().browser, window);
}

void UiChromeHost::eval_in_chrome(const std::string& window, const std::string& script) {
  // The script runs in the window's chrome view, not in a tab's page; eval_in_tab is for those.
  if (platform::WebView* v = chrome_view(window)) v->eval(script);
}

void UiChromeHost::focus_chrome(const std::string& window) {
  if (platform::WebView* v = chrome_view(window)) v->focus();
}

void UiChromeHost::focus_tab(const std::string& tab) {
  if (platform::WebView* v = view(tab)) v->focus();
}

void UiChromeHost::layout_window(const std::string& window) {
  layout_browser_window(ui_(), window);
}

void UiChromeHost::raise_chrome(const std::string& window) {
  const auto chrome = chrome_label(window);
  platform::Window* w = native(window);
  // The native window does the raising and needs the label of the view, so both the label and the
  // window must be found.
  if (chrome && w) w->raise_web_view(*chrome);
}

void UiChromeHost::start_window_drag(const std::string& window) {
  const auto chrome = chrome_label(window);
  platform::Window* w = native(window);
  // The drag is begun on behalf of the chrome view, which is why its label is passed along.
  if (chrome && w) w->begin_move_drag(*chrome);
}

void UiChromeHost::minimize_window(const std::string& window) {
  if (platform::Window* w = native(window)) w->minimize();
}

void UiChromeHost::toggle_maximize_window(const std::string& window) {
  platform::Window* w = native(window);
  if (!w) return;
  // The state is asked of the native window each time, so the toggle is right even if the window
  // was maximized by other means.
  if (w->is_maximized())
    w->unmaximize();
  else
    w->maximize();
}

std::optional<bool> UiChromeHost::is_fullscreen(const std::string& window) {
  platform::Window* w = native(window);
  // No value stands for a missing window; false is kept for an existing window that is not
  // fullscreen.
  if (!w) return std::nullopt;
  return w->is_fullscreen();
}

void UiChromeHost::set_fullscreen(const std::string& window, bool on) {
  if (platform::Window* w = native(window)) w->set_fullscreen(on);
}

void UiChromeHost::close_window(const std::string& window) {
  if (platform::Window* w = native(window)) w->close();
}

bool UiChromeHost::window_has_focus(const std::string& window) {
  platform::Window* w = native(window);
  return w && w->is_focused();
}

void UiChromeHost::edit_in_focused_view(const std::string& window, EditCommand command) {
  platform::Window* w = native(window);
  if (!w) return;
  // The target is whichever view has the focus in this window, so a paste can land in the chrome's
  // field or in the page. With no focused view the command is dropped.
  if (platform::WebView* v = w->focused_web_view())
    v->run_editing_command(editing_command(command));
}

}  // namespace qm::browser
