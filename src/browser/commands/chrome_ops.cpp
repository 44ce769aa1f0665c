#include "browser/commands/chrome_ops.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "browser/commands/browser_links.h"
#include "browser/commands/chrome_host.h"
#include "browser/commands/op_args.h"
#include "browser/pages/internal_pages.h"
#include "browser/settings/set_setting.h"
#include "browser/settings/set_site.h"
#include "browser/state/browser_state.h"
#include "browser/state/labels.h"
#include "util/encoding.h"

namespace qm::browser {
namespace {

using nlohmann::json;

constexpr double kDefaultBarHeight = 84.0;

std::optional<double> number_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool bool_arg(const json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// An integer argument; none when absent, fractional or no number.
std::optional<long double> integer_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return static_cast<long double>(it->get<std::uint64_t>());
  if (it->is_number_integer()) return static_cast<long double>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> string_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The script of "find": counts the matches of q in the page's text (as literal text, case
// ignored), runs the page's own find, and hands the count to the tab's message slot where one
// exists.
std::string find_script(const std::string& q, bool back) {
  const std::string query = json(q).dump();
  return "(function(q,back){try{if(!q){window.getSelection().removeAllRanges();return;}"
         "var n=0;try{var t=document.body?document.body.innerText:'';"
         "var re=new RegExp(q.replace(/[.*+?^${}()|[\\]\\\\]/g,'\\\\$&'),'gi');"
         "var m=t.match(re);n=m?m.length:0;}catch(e){n=0;}"
         "window.find(q,false,back,true,false,false,false);"
         "try{var h=window.webkit&&window.webkit.messageHandlers&&"
         "window.webkit.messageHandlers.qmshields;"
         "if(h)h.postMessage(JSON.stringify({find:n}));}catch(e){}}catch(e){}})(" +
         query + "," + (back ? "true" : "false") + ");";
}

std::vector<std::string> tab_ids(Browser& b, const std::string& window) {
  std::vector<std::string> ids;
  auto windows = b.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return ids;
  for (const Tab& t : it->second.tabs) ids.push_back(t.id);
  return ids;
}

std::optional<std::string> tab_url(Browser& b, const std::string& window, const std::string& tab) {
  auto windows = b.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return std::nullopt;
  for (const Tab& t : it->second.tabs)
    if (t.id == tab) return t.url;
  return std::nullopt;
}

}  // namespace

ChromeOps::ChromeOps(BrowserStateHolder& state, ChromeHost& host, const BrowserLinks& links,
                     util::WorkerPool& pool, std::string app_version)
    : state_(state),
      host_(host),
      links_(links),
      pool_(pool),
      app_version_(std::move(app_version)) {}

core::Answer ChromeOps::run(const std::string& window, const std::string& op,
                            const std::string& args_json) {
  return run(window, op, json::parse(args_json, nullptr, false));
}

core::Answer ChromeOps::run(const std::string& window, const std::string& op, const json& args) {
  auto browser = state_.browser_state();
  auto outcome = dispatch(*browser, window, op, args);
  if (!outcome) return core::Answer::error("unknown op " + op);
  if (outcome->push) browser->env.hooks.push_chrome_state(*browser, window);
  return outcome->answer;
}

std::optional<std::string> ChromeOps::the_tab(Browser& b, const std::string& window,
                                              const json& args) {
  std::optional<std::string> tab = string_arg(args, "id");
  if (!tab) {
    auto windows = b.windows.lock();
    auto it = windows->find(window);
    if (it != windows->end()) tab = it->second.active;
  }
  if (!tab || window_label_of_tab(*tab) != window) return std::nullopt;
  return tab;
}

std::optional<ChromeOps::Outcome> ChromeOps::dispatch(Browser& b, const std::string& window,
                                                      const std::string& op, const json& args) {
  if (op == "init") return Outcome{core::Answer::json(host_.chrome_state(window)), false};
  if (op == "copy") return Outcome{};
  if (op == "navigate") return navigate(b, window, args);
  if (op == "open_in_docs") return open_in_docs(b, window, args);
  if (op == "bookmark_toggle") return bookmark_toggle(b, args);
  if (op == "perm_answer") return perm_answer(b, window, args);
  if (op == "shields_info") return shields_info(b, window, args);
  if (op == "report") return report(b, window, args);
  if (op == "set") {
    set_setting(b, args);
    return Outcome{};
  }
  if (op == "site_set") {
    set_site(b, args);
    return Outcome{};
  }
  if (op == "new_window") {
    links_.open_browser_window_gated(string_arg(args, "url"), bool_arg(args, "private"));
    return Outcome{};
  }
  for (const char* name :
       {"back", "forward", "stop", "reload", "print", "devtools", "find", "find_clear", "zoom",
        "activate", "close_tab", "close_others", "view_source"})
    if (op == name) return tab_op(b, window, op, args);
  for (const char* name : {"drag", "minimize", "fullscreen", "layout", "overlay"})
    if (op == name) return window_op(b, window, op, args);
  for (const char* name : {"new_tab", "reopen", "open_page", "activate_index", "pin", "move"})
    if (op == name) return strip_op(b, window, op, args);
  return std::nullopt;
}

ChromeOps::Outcome ChromeOps::tab_op(Browser& b, const std::string& window, const std::string& op,
                                     const json& args) {
  const auto tab = the_tab(b, window, args);
  if (!tab) return Outcome{};
  if (op == "back") host_.eval_in_tab(*tab, "history.back()");
  if (op == "forward") host_.eval_in_tab(*tab, "history.forward()");
  if (op == "stop") host_.eval_in_tab(*tab, "window.stop()");
  if (op == "reload") host_.reload_tab(*tab);
  if (op == "print") host_.print_tab(*tab);
  if (op == "devtools") host_.open_devtools(*tab);
  if (op == "find")
    host_.find_in_tab(*tab, find_script(op_arg_str(args, "q"), bool_arg(args, "back")));
  if (op == "find_clear") host_.eval_in_tab(*tab, "window.getSelection().removeAllRanges()");
  if (op == "zoom") {
    const auto zoom = host_.set_tab_zoom(*tab, number_arg(args, "delta").value_or(0.0));
    host_.set_tab_view_zoom(*tab, zoom.value_or(1.0));
  }
  if (op == "activate") host_.activate_tab(window, *tab);
  if (op == "close_tab") host_.close_tab(window, *tab);
  if (op == "close_others") {
    std::vector<std::string> others;
    {
      auto windows = b.windows.lock();
      auto it = windows->find(window);
      if (it != windows->end())
        for (const Tab& t : it->second.tabs)
          if (t.id != *tab && !t.pinned) others.push_back(t.id);
    }
    for (const std::string& other : others) host_.close_tab(window, other);
    host_.activate_tab(window, *tab);
  }
  if (op == "view_source") {
    const auto url = tab_url(b, window, *tab);
    if (url && url->starts_with("http"))
      host_.create_tab(window, internal_page_address("source") + "?u=" + util::percent_encode(*url),
                       true, std::nullopt);
  }
  return Outcome{};
}

ChromeOps::Outcome ChromeOps::window_op(Browser& b, const std::string& window,
                                        const std::string& op, const json& args) {
  if (op == "drag") host_.start_window_drag(window);
  if (op == "minimize") host_.minimize_window(window);
  if (op == "fullscreen")
    host_.set_fullscreen(window, !host_.is_fullscreen(window).value_or(false));
  if (op == "layout" || op == "overlay") {
    const bool open = bool_arg(args, "open");
    {
      auto windows = b.windows.lock();
      auto it = windows->find(window);
      if (it != windows->end()) {
        if (op == "layout") {
          const auto h = number_arg(args, "h");
          it->second.bar_height = h ? std::clamp(*h, 40.0, 260.0) : kDefaultBarHeight;
        } else {
          it->second.overlay = open;
        }
      }
    }
    if (op == "overlay" && open) host_.raise_chrome(window);
    host_.layout_window(window);
  }
  return Outcome{};
}

ChromeOps::Outcome ChromeOps::strip_op(Browser& b, const std::string& window, const std::string& op,
                                       const json& args) {
  if (op == "new_tab") host_.create_tab(window, string_arg(args, "url"), true, std::nullopt);
  if (op == "reopen") host_.reopen_tab(window);
  if (op == "open_page") {
    const std::string page = op_arg_str(args, "page");
    if (std::find(kInternalPageNames.begin(), kInternalPageNames.end(), page) !=
        kInternalPageNames.end())
      host_.create_tab(window, internal_page_address(page), true, std::nullopt);
  }
  if (op == "activate_index") {
    const auto ids = tab_ids(b, window);
    const auto i = integer_arg(args, "i").value_or(0);
    std::optional<std::string> tab;
    if (i < 0 && !ids.empty()) tab = ids.back();
    if (i >= 0 && i < static_cast<long double>(ids.size())) tab = ids[static_cast<std::size_t>(i)];
    if (tab) host_.activate_tab(window, *tab);
  }
  if (op == "pin" || op == "move") {
    const std::string id = op_arg_str(args, "id");
    auto windows = b.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return Outcome{};
    auto& tabs = it->second.tabs;
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == id; });
    if (found == tabs.end()) return Outcome{};
    Tab moved = std::move(*found);
    tabs.erase(found);
    const auto pinned = static_cast<std::size_t>(
        std::count_if(tabs.begin(), tabs.end(), [](const Tab& t) { return t.pinned; }));
    std::size_t at = pinned;
    if (op == "pin") {
      moved.pinned = !moved.pinned;
    } else {
      const auto to = integer_arg(args, "to");
      const long double wanted = to && *to >= 0 ? *to : 0;
      // A tab stays inside its own group: pinned tabs first, the others behind them.
      const long double lo = moved.pinned ? 0 : static_cast<long double>(pinned);
      const long double hi = static_cast<long double>(moved.pinned ? pinned : tabs.size());
      at = static_cast<std::size_t>(std::clamp(wanted, lo, hi));
    }
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
  }
  return Outcome{};
}

}  // namespace qm::browser
