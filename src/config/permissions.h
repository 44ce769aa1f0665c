#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/url.h"

namespace qm::config {

// One permission file of capabilities/, as generated into the program.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web view label patterns
  bool local = false;                 // also granted to the app's own pages
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;  // "allow-" + command with "_" written "-"
};

// One resolved grant of a command.
struct AccessRule {
  enum class Context { local, remote };
  Context context = Context::local;
  std::string url_pattern;  // remote rules only
  std::vector<std::string> windows;
  std::vector<std::string> webviews;

  static AccessRule local(std::vector<std::string> windows, std::vector<std::string> webviews) {
    return {Context::local, {}, std::move(windows), std::move(webviews)};
  }
  static AccessRule remote(std::string pattern, std::vector<std::string> windows,
                           std::vector<std::string> webviews) {
    return {Context::remote, std::move(pattern), std::move(windows), std::move(webviews)};
  }
};

// Command name to its rules, in the order they are tried.
using AccessTable = std::map<std::string, std::vector<AccessRule>, std::less<>>;

// Generated at build time from capabilities/ (capabilities in identifier order).
const std::vector<Capability>& builtin_capabilities();
const AccessTable& builtin_access_table();

// The page a call comes from: local (app origin, print protocol) or remote with its URL.
struct PageContext {
  bool local = false;
  std::optional<util::Url> url;  // remote pages; nothing when the URL could not be read
};
PageContext page_context(std::optional<std::string_view> url);

// Whole-label glob match, case-sensitive: "*" any run, "?" one character, "[...]" a class.
bool glob_match(std::string_view pattern, std::string_view text);

// A URL pattern of the table: "scheme://host[:port]/path". "*" in the host, port or path is a
// wildcard; an empty or "/" path means any path; query and fragment always match. Without a port
// in the pattern the page must have none (the scheme's default).
bool url_pattern_matches(std::string_view pattern, const util::Url& url);

// The refusal text of the table.
std::string acl_refusal(std::string_view command);

// The first gate of every page call. Succeeds when a rule allows it, else fails with the refusal
// text.
util::Status check_command_access(const AccessTable& table, std::string_view command,
                                  std::string_view webview_label, std::string_view window_label,
                                  const PageContext& page);

// The app's own permission group "__app-acl__": "allow-" and "deny-" for every command, sorted.
inline constexpr char kAppPermissionGroup[] = "__app-acl__";
std::vector<std::string> app_permission_catalogue(const AccessTable& table);

}  // namespace qm::config
