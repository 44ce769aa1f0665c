// The chrome operations that reach beyond the window: navigation, documents, bookmarks, site
// permissions, the shields panel, site reports and suggestions.
#include <exception>
#include <variant>

#include <nlohmann/json.hpp>

#include "browser/bookmarks/bookmark_id.h"
#include "browser/bookmarks/bookmark_walks.h"
#include "browser/commands/chrome_host.h"
#include "browser/commands/chrome_op_handlers.h"
#include "browser/commands/site_report.h"
#include "browser/commands/window_privacy.h"
#include "browser/model/op_args.h"
#include "browser/navigation/tab_events.h"
#include "browser/omnibox/local_input_path.h"
#include "browser/omnibox/resolve_input.h"
#include "browser/omnibox/suggester.h"
#include "browser/pages/internal_pages.h"
#include "browser/settings/set_site.h"
#include "browser/settings/site_lookup.h"
#include "browser/state/browser_outside.h"
#include "browser/state/browser_state.h"
#include "browser/storage/browser_files.h"
#include "docs/api/office_extension.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/worker_pool.h"

namespace qm::browser::chrome_ops {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kPermissionKinds[] = {"camera", "display", "microphone", "geolocation",
                                            "notifications"};

bool is_permission_kind(const std::string& kind) {
  for (const char* k : kPermissionKinds)
    if (kind == k) return true;
  return false;
}

// Pushes the window's state after an op that pushes on some of its paths only.
core::Answer pushed(const ChromeCall& c, core::Answer answer) {
  c.browser.env.host.push_chrome_state(c.browser, c.window);
  return answer;
}

std::optional<Tab> tab_record(Browser& b, const std::string& window, const std::string& tab) {
  auto windows = b.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return std::nullopt;
  for (const Tab& t : it->second.tabs)
    if (t.id == tab) return t;
  return std::nullopt;
}

}  // namespace

// Typed input in the omnibox: the tab goes to its address, a local file opens where files go,
// another app's link is asked about. Input that goes nowhere leaves the chrome as it is, so the
// typed text stays.
core::Answer navigate(const ChromeCall& c) {
  const auto tab = c.tab();
  if (!tab) return pushed(c, core::Answer::error("no tab"));
  const std::string search = c.browser.settings.lock()->search;
  InputTarget target = resolve_input(c.args.text("input"), search);
  if (auto* ask = std::get_if<InputTarget::AskOs>(&target.value)) {
    c.outside.ask_open_external(ask->url);
    return core::Answer::null();
  }
  if (std::holds_alternative<InputTarget::Blocked>(target.value)) return core::Answer::null();
  const std::string& address = std::get<InputTarget::Open>(target.value).url;
  auto url = util::Url::parse(address);
  if (!url) return pushed(c, core::Answer::error("bad url"));
  if (internal_page_of_url(*url)) c.browser.internal_page_tabs.lock()->insert(*tab);
  if (url->scheme() != "file") {
    c.host.start_tab_navigation(*tab, url->href());
    c.host.track_page_progress(*tab);
    c.host.navigate_tab(*tab, url->href());
  } else if (auto path = local_input_path(url->href())) {
    c.host.open_file_target(*path, *tab);
  }
  return pushed(c, core::Answer::null());
}

// A local file's tab hands the file to the documents: a PDF to be shown, an office file through
// the gate.
core::Answer open_in_docs(const ChromeCall& c) {
  const auto tab = c.tab();
  if (!tab) return core::Answer::null();
  std::optional<std::filesystem::path> path;
  {
    auto files = c.browser.local_file_tabs.lock();
    auto it = files->find(*tab);
    if (it != files->end()) path = it->second;
  }
  if (!path) return core::Answer::null();
  std::string extension = path->extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (util::ascii_iequals(extension, "pdf"))
    c.outside.open_file_from_browser(*path);
  else if (docs::is_office_extension(extension))
    c.outside.open_local_file_gated(*path);
  return core::Answer::null();
}

core::Answer bookmark_toggle(const ChromeCall& c) {
  const std::string url = c.args.text("url");
  if (!url.starts_with("http")) return core::Answer::null();
  const std::string title = c.args.text("title");
  // The id is drawn before the lock: a failing random source adds nothing.
  const auto fresh_id = new_bookmark_id();
  bool changed = false;
  {
    auto bookmarks = c.browser.bookmarks.lock();
    if (const Bookmark* existing = find_bookmark_by_url(*bookmarks, url)) {
      const std::string id = existing->id;
      changed = remove_bookmark(*bookmarks, id).has_value();
    } else if (auto* bar = find_bookmark_folder(*bookmarks, "bar"); bar && fresh_id) {
      Bookmark added;
      added.id = *fresh_id;
      added.title = title.empty() ? url : title;
      added.url = url;
      bar->push_back(std::move(added));
      changed = true;
    }
  }
  if (changed) save_bookmarks(c.browser);
  return core::Answer::null();
}

// The person's answer to a tab's prompt. The DRM bar's "allow" opens the page in the default
// browser; a permission's answer is kept and an allowed one reloads the tab.
core::Answer perm_answer(const ChromeCall& c) {
  const std::string site = c.args.text("site");
  const std::string kind = c.args.text("kind");
  const bool allow = c.args.flag("allow");
  const auto tab = c.tab();
  if (kind == "drm") {
    if (!tab) return core::Answer::null();
    c.host.clear_tab_prompt(*tab);
    c.host.refresh_tab_window(*tab);
    if (allow) {
      const auto record = tab_record(c.browser, c.window, *tab);
      if (record && (record->url.starts_with("http://") || record->url.starts_with("https://")))
        c.outside.open_in_default_browser(record->url);
    }
    return core::Answer::null();
  }
  if (!site.empty() && is_permission_kind(kind)) {
    // Kept for the calling tab's window: a private one's for the run only.
    TabEventEnv env{c.browser};
    if (tab) (void)store_permission_answer(env, *tab, site, kind, allow);
  }
  if (tab) {
    c.host.clear_tab_prompt(*tab);
    if (allow) c.host.reload_tab(*tab);
  }
  return pushed(c, core::Answer::null());
}

// What the shields panel shows of a site and of the call's tab.
core::Answer shields_info(const ChromeCall& c) {
  const std::string site = c.args.text("site");
  const bool is_private = treated_as_private(c.browser, c.window);
  const Site stored = site_settings(c.browser, site, is_private);
  const auto tab = c.tab();
  const auto record = tab ? tab_record(c.browser, c.window, *tab) : std::nullopt;
  ordered_json info;
  info["site"] = site;
  info["level"] = site_level(c.browser, site, is_private);
  info["site_level"] = stored.shields;
  info["fingerprinting"] = site_fingerprinting(c.browser, site, is_private);
  info["cookies"] = stored.cookies.empty() ? "thirdparty" : stored.cookies;
  info["scripts_blocked"] = stored.scripts_blocked;
  info["ads"] = record ? record->ads : 0;
  info["trackers"] = record ? record->trackers : 0;
  info["lists"] = c.outside.lists_version();
  info["perms"] = ordered_json::object();
  for (const auto& [kind, answer] : stored.perms) info["perms"][kind] = answer;
  return core::Answer::json(util::json_text(info));
}

// Sends a report of the site to the service from the blocking pool; answers at once.
core::Answer report(const ChromeCall& c) {
  const std::string site = c.args.text("site");
  const bool is_private = treated_as_private(c.browser, c.window);
  SiteReport r{site,
               site_level(c.browser, site, is_private),
               c.args.text("note"),
               site_fingerprinting(c.browser, site, is_private),
               site_settings(c.browser, site, is_private).scripts_blocked,
               c.app_version,
               c.outside.lists_version()};
  // The outside face lives as long as the program's pools.
  c.pool.spawn_blocking([body = site_report_body(r), is_private, &outside = c.outside] {
    send_report(outside, body, is_private);
  });
  return core::Answer::null();
}

// The omnibox's suggestions for `q`, with the window's privacy; on the command's worker.
core::Answer suggest(const ChromeCall& c) {
  const bool is_private = treated_as_private(c.browser, c.window);
  try {
    return core::Answer::json(c.suggester.suggestions_json(c.args.text("q"), is_private));
  } catch (const std::exception& e) {
    return core::Answer::error(e.what());
  }
}

}  // namespace qm::browser::chrome_ops
