/*
 * Carries out one scripted step against a SelftestBrowser and turns the outcome into JSON text.
 * run_selftest_step parses the arguments and switches on the step: steps that ask something return
 * their answer there, and steps that only act fall out to the shared "null". The longer steps are
 * helpers that find their targets by label, since "browser-N", "bchrome-N" and "btab-N-M" share
 * the window number N. A "pick" number is reduced modulo the current list, and no state is kept
 * here between steps.
 */
#include "browser/selftest/selftest_step_main.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "browser/model/op_args.h"
#include "browser/omnibox/resolve_input.h"
#include "core/window_labels.h"
#include "util/json_text.h"

namespace qm::browser::selftest {
namespace {

using nlohmann::json;

std::string label_or_null(const std::optional<std::string>& label) {
  return label ? util::json_text(json(*label)) : "null";
}

// The window number of "btab-N-M": the text between "btab-" and the next "-".
std::string window_number_of_tab(const std::string& tab) {
  // The min keeps substr from throwing on a label shorter than five characters. "btab-3-12" leaves
  // "3-12" here and gives "3".
  const std::string rest = tab.substr(std::min<std::size_t>(5, tab.size()));
  return rest.substr(0, rest.find('-'));
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Only Open and AskOs carry a URL into the text; whatever else the target holds reads as
// "blocked".
std::string route_text(const InputTarget& target) {
  if (const auto* open = std::get_if<InputTarget::Open>(&target.value)) return "go " + open->url;
  if (const auto* ask = std::get_if<InputTarget::AskOs>(&target.value)) {
    return "ask-os " + ask->url.href();
  }
  return "blocked";
}

// Opening a link hands back no label, so the newest tab is taken to be the one with the highest
// trailing number: of "btab-1-4", "btab-2-7" and "btab-1-5" it answers "btab-2-7".
std::string open_page(SelftestBrowser& b, const std::string& link) {
  b.open_internal_link(link);
  std::optional<std::string> newest;
  std::uint64_t best = 0;
  for (const auto& tab : b.all_tab_labels()) {
    const auto n = trailing_number(tab);
    if (!newest || n >= best) {
      newest = tab;
      best = n;
    }
  }
  return label_or_null(newest);
}

std::string close_tab(SelftestBrowser& b, const SoakHosts& hosts, const std::string& way,
                      std::uint64_t pick) {
  const auto tabs = b.all_tab_labels();
  // With fewer than two tabs nothing is closed; a page is opened instead, and "null" tells the
  // caller that no tab was picked.
  if (tabs.size() < 2) {
    b.request_open_url(soak_url_pool(hosts).front());
    return "null";
  }
  std::string candidate = tabs[pick % tabs.size()];
  // The menu command acts on the focused window, so the pick is made again among that window's own
  // tabs.
  if (way == "cmd_w") {
    std::optional<std::string> focused;
    for (const auto& label : b.open_window_labels()) {
      if (starts_with(label, "browser-") && b.window_focused(label).value_or(false)) {
        focused = label;
        break;
      }
    }
    if (!focused) return "null";
    // substr(8) drops "browser-", so "browser-2" gives "btab-2-". The closing dash keeps window 2
    // from matching tabs of window 21.
    const std::string prefix = "btab-" + focused->substr(8) + "-";
    std::vector<std::string> own;
    for (const auto& tab : tabs) {
      if (starts_with(tab, prefix)) own.push_back(tab);
    }
    if (own.empty()) return "null";
    candidate = own[pick % own.size()];
  }
  const std::string n = window_number_of_tab(candidate);
  if (way == "cmd_w") {
    const std::string window = "browser-" + n;
    if (b.has_window(window)) {
      // The order matters: the window must have focus and the candidate must be its active tab
      // before the command runs, or another tab would close.
      b.show_window(window);
      b.activate_tab_by_label(candidate);
      b.browser_menu_command(window, "br:close_tab");
    }
  } else {
    // The && guard makes this a no-op in a page that has not defined the hook, and json_text turns
    // both values into quoted script literals.
    b.eval_in("bchrome-" + n, "window.__qmTestClose&&window.__qmTestClose(" +
                                  util::json_text(json(candidate)) + "," +
                                  util::json_text(json(way)) + ")");
  }
  return util::json_text(json(candidate));
}

// Takes at most one action. Limits are checked against lists read before acting, and an action
// whose condition fails does nothing.
void soak_action(SelftestBrowser& b, const OpArgs& args) {
  const std::string action = args.text("action");
  const auto pick = args.count("pick").value_or(0);
  const std::string url = args.text("url");
  const auto browsers = b.browser_window_labels();
  std::vector<std::string> others;
  std::size_t documents = 0;
  for (const auto& label : b.open_window_labels()) {
    // The main and quick windows stay out of this list, so the soak cannot close or minimise them.
    if (label != core::kMainWindow && label != core::kQuickWindow) others.push_back(label);
    if (starts_with(label, "doc-") || starts_with(label, "doctabs-")) ++documents;
  }
  const auto tabs = b.all_tab_labels();
  // Call only when `others` has entries, as the modulo would otherwise divide by zero; each branch
  // using it checks first.
  const auto other = [&] { return others[pick % others.size()]; };
  if (action == "open_window" && browsers.size() < 5) {
    b.open_browser_window_gated(url, false);
  } else if (action == "open_private" && browsers.size() < 5) {
    b.open_browser_window_gated(std::nullopt, true);
  } else if (action == "new_tab" && !browsers.empty() && tabs.size() <= 29) {
    // Reached with 29 tabs at most, so a thirtieth may open but no more.
    b.request_open_url(url);
  } else if (action == "close_tab" && !tabs.empty()) {
    b.close_tab_by_label(tabs[pick % tabs.size()]);
  } else if (action == "close_window" && !others.empty()) {
    b.close_window(other());
  } else if (action == "minimise" && !others.empty()) {
    b.minimise_window(other());
  } else if ((action == "restore" || action == "focus") && !others.empty()) {
    b.show_window(other());
  } else if (action == "dock_refresh") {
    b.refresh_window_list();
    if (b.has_window(core::kMainWindow)) {
      b.eval_in(core::kMainWindow,
                "window.__QUILLMARK_WINDOWS__&&window.__QUILLMARK_WINDOWS__.toggle()");
    }
  } else if (action == "open_doc" && documents < 3) {
    if (auto doc = args.optional_text("doc")) b.open_local_file_gated({*doc});
  } else if (action == "show_browser") {
    b.show_browser_gated();
  } else if (action == "open_file") {
    if (auto file = args.optional_text("file")) b.open_file_target(*file);
  }
}

// The open call returns no label, so new windows are found by comparing the labels before and
// after it.
void extra_window(SelftestBrowser& b, const OpArgs& args) {
  const auto before = b.open_window_labels();
  const std::set<std::string> noted(before.begin(), before.end());
  b.open_browser_window_gated(args.optional_text("url"), args.flag("private"));
  if (!args.flag("minimize")) return;
  for (const auto& label : b.open_window_labels()) {
    if (!noted.count(label)) b.minimise_window(label);
  }
}

}  // namespace

// The whole rest must be digits that fit 64 bits: "btab-3-12" gives 12, while "btab-3-1x" and an
// overflowing number give 0. A label without a dash is read whole.
std::uint64_t trailing_number(std::string_view label) {
  const auto dash = label.rfind('-');
  std::string_view digits = dash == std::string_view::npos ? label : label.substr(dash + 1);
  // from_chars accepts no plus sign, so it is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

std::string run_selftest_step(SelftestBrowser& b, const SoakHosts& hosts, Step step,
                              const std::string& args_json) {
  const json value = parse_op_args(args_json);
  const OpArgs args(value);
  const std::string tab = args.text("tab");
  switch (step) {
    case Step::tab_url:
      return label_or_null(b.tab_url(tab));
    case Step::open_page:
      return open_page(b, args.text("link"));
    case Step::open_case_tab:
      // Set before the tab opens so that its first load already falls under this level. It is the
      // browser's default and is not put back here.
      b.set_default_shields(args.text("shields"));
      return label_or_null(b.open_test_tab(args.text("url"), args.flag("private")));
    case Step::close_tab:
      return close_tab(b, hosts, args.text("way"), args.count("pick").value_or(0));
    case Step::tab_info:
      return b.tab_info_json(tab);
    case Step::route_input:
      return util::json_text(
          json(route_text(resolve_input(args.text("input"), b.search_setting()))));
    case Step::tab_list: {
      json list = json::array();
      for (const auto& label : b.all_tab_labels()) {
        const auto url = b.tab_url(label);
        list.push_back({{"tab", label}, {"url", url ? json(*url) : json(nullptr)}});
      }
      return util::json_text(list);
    }
    case Step::window_list:
      return b.window_list_json();
    case Step::downloads:
      return b.downloads_list_json();
    case Step::find_tab: {
      const auto tabs = b.all_tab_labels();
      // True means the tab is gone, the reverse of what the step's name suggests.
      return std::find(tabs.begin(), tabs.end(), tab) == tabs.end() ? "true" : "false";
    }
    case Step::history_count:
      return std::to_string(b.history_count());
    case Step::share_cookie:
      b.share_cookie("qm_selftest", "shared", 1);
      break;
    case Step::probe:
      // Noted before the script is handed over, so the request is on record before the page can
      // report.
      b.probe_asked(tab);
      b.eval_in(tab, probe_script());
      break;
    case Step::close_case_tab:
      b.close_tab_unless_last(tab);
      break;
    case Step::show_browser:
      b.show_browser_gated();
      break;
    case Step::extra_window:
      extra_window(b, args);
      break;
    case Step::winlist_toggle:
      if (b.has_window(core::kMainWindow)) {
        b.show_window(core::kMainWindow);
        b.eval_in(core::kMainWindow,
                  "window.__QUILLMARK_WINDOWS__&&window.__QUILLMARK_WINDOWS__.toggle(true)");
      }
      break;
    case Step::soak_action:
      soak_action(b, args);
      break;
    // Nothing to do: the answer itself shows that the UI thread still handles steps.
    case Step::ping:
      break;
  }
  return "null";
}

}  // namespace qm::browser::selftest
