// The chrome operations that reach beyond the window: navigation, documents, bookmarks, site
// permissions, the shields panel and site reports.
#include <variant>

#include <nlohmann/json.hpp>

#include "browser/bookmarks/bookmark_id.h"
#include "browser/bookmarks/bookmark_walks.h"
#include "browser/commands/browser_links.h"
#include "browser/commands/chrome_host.h"
#include "browser/commands/chrome_ops.h"
#include "browser/commands/op_args.h"
#include "browser/commands/site_report.h"
#include "browser/commands/window_privacy.h"
#include "browser/files/browser_files.h"
#include "browser/navigation/local_input_path.h"
#include "browser/omnibox/resolve_input.h"
#include "browser/pages/internal_pages.h"
#include "browser/settings/site_lookup.h"
#include "browser/state/browser_state.h"
#include "util/text.h"
#include "util/worker_pool.h"

namespace qm::browser {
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

std::optional<Tab> tab_record(Browser& b, const std::string& window, const std::string& tab) {
  auto windows = b.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return std::nullopt;
  for (const Tab& t : it->second.tabs)
    if (t.id == tab) return t;
  return std::nullopt;
}

}  // namespace

ChromeOps::Outcome ChromeOps::navigate(Browser& b, const std::string& window, const json& args) {
  const auto tab = the_tab(b, window, args);
  if (!tab) return Outcome{core::Answer::error("no tab"), true};
  const std::string search = b.settings.lock()->search;
  InputTarget target = resolve_input(op_arg_str(args, "input"), search);
  if (auto* ask = std::get_if<InputTarget::AskOs>(&target.value)) {
    links_.ask_open_external(ask->url);
    return Outcome{core::Answer::null(), false};
  }
  if (std::holds_alternative<InputTarget::Blocked>(target.value))
    return Outcome{core::Answer::null(), false};
  const std::string& address = std::get<InputTarget::Open>(target.value).url;
  auto url = util::Url::parse(address);
  if (!url) return Outcome{core::Answer::error("bad url"), true};
  if (internal_page_of_url(*url)) b.internal_page_tabs.lock()->insert(*tab);
  if (url->scheme() != "file") {
    host_.start_tab_navigation(*tab, url->href());
    host_.track_page_progress(*tab);
    host_.navigate_tab(*tab, url->href());
  } else if (auto path = local_input_path(url->href())) {
    links_.open_file_target(*path, *tab);
  }
  return Outcome{};
}

ChromeOps::Outcome ChromeOps::open_in_docs(Browser& b, const std::string& window,
                                           const json& args) {
  const auto tab = the_tab(b, window, args);
  if (!tab) return Outcome{};
  std::optional<std::filesystem::path> path;
  {
    auto files = b.local_file_tabs.lock();
    auto it = files->find(*tab);
    if (it != files->end()) path = it->second;
  }
  if (!path) return Outcome{};
  std::string extension = path->extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (util::ascii_iequals(extension, "pdf"))
    links_.open_file_from_browser(*path);
  else if (links_.is_office_extension(extension))
    links_.open_local_file_gated(*path);
  return Outcome{};
}

ChromeOps::Outcome ChromeOps::bookmark_toggle(Browser& b, const json& args) {
  const std::string url = op_arg_str(args, "url");
  if (!url.starts_with("http")) return Outcome{};
  const std::string title = op_arg_str(args, "title");
  // The id is drawn before the lock: a failing random source adds nothing.
  const auto fresh_id = new_bookmark_id();
  bool changed = false;
  {
    auto bookmarks = b.bookmarks.lock();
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
  if (changed) save_bookmarks(b);
  return Outcome{};
}

ChromeOps::Outcome ChromeOps::perm_answer(Browser& b, const std::string& window, const json& args) {
  const std::string site = op_arg_str(args, "site");
  const std::string kind = op_arg_str(args, "kind");
  const bool allow =
      args.is_object() && args.value("allow", json()).is_boolean() && args["allow"].get<bool>();
  const auto tab = the_tab(b, window, args);
  if (kind == "drm") {
    if (!tab) return Outcome{core::Answer::null(), false};
    host_.clear_tab_prompt(*tab);
    host_.refresh_tab_window(*tab);
    if (allow) {
      const auto record = tab_record(b, window, *tab);
      if (record && (record->url.starts_with("http://") || record->url.starts_with("https://")))
        links_.open_in_default_browser(record->url);
    }
    return Outcome{core::Answer::null(), false};
  }
  if (!site.empty() && is_permission_kind(kind)) {
    if (links_.store_permission_answer) {
      if (tab) links_.store_permission_answer(*tab, site, kind, allow);
    } else {
      b.sites.lock()->operator[](site).perms[kind] = allow ? "allow" : "deny";
      save_sites(b);
    }
  }
  if (tab) {
    host_.clear_tab_prompt(*tab);
    if (allow) host_.reload_tab(*tab);
  }
  return Outcome{};
}

ChromeOps::Outcome ChromeOps::shields_info(Browser& b, const std::string& window,
                                           const json& args) {
  const std::string site = op_arg_str(args, "site");
  const Site stored = site_settings(b, site);
  const auto tab = the_tab(b, window, args);
  const auto record = tab ? tab_record(b, window, *tab) : std::nullopt;
  ordered_json info;
  info["site"] = site;
  info["level"] = site_level(b, site);
  info["site_level"] = stored.shields;
  info["fingerprinting"] = site_fingerprinting(b, site);
  info["cookies"] = stored.cookies.empty() ? "thirdparty" : stored.cookies;
  info["scripts_blocked"] = stored.scripts_blocked;
  info["ads"] = record ? record->ads : 0;
  info["trackers"] = record ? record->trackers : 0;
  info["lists"] = links_.lists_version();
  info["perms"] = ordered_json::object();
  for (const auto& [kind, answer] : stored.perms) info["perms"][kind] = answer;
  return Outcome{core::Answer::json(info.dump()), false};
}

ChromeOps::Outcome ChromeOps::report(Browser& b, const std::string& window, const json& args) {
  const std::string site = op_arg_str(args, "site");
  SiteReport r{site,
               site_level(b, site),
               op_arg_str(args, "note"),
               site_fingerprinting(b, site),
               site_settings(b, site).scripts_blocked,
               app_version_,
               links_.lists_version()};
  const bool is_private = treated_as_private(b, window);
  // The task owns copies of what it calls: it may outlast this call.
  BrowserLinks links;
  links.session_cookie_header = links_.session_cookie_header;
  links.send_site_report = links_.send_site_report;
  pool_.spawn_blocking([body = site_report_body(r), is_private, links = std::move(links)] {
    send_report(links, body, is_private);
  });
  return Outcome{};
}

}  // namespace qm::browser
