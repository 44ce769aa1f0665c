/*
 * Answers what the desktop app is and can do, and passes URLs to the system's opener. A URL must
 * parse and have an allowed scheme before it gets there, whether it comes from a page command or
 * from shell code.
 */
#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "platform/autostart.h"
#include "platform/opener.h"
#include "shell/app_shell_commands.h"
#include "shell/open_external.h"
#include "shell/url_rules.h"
#include "util/url.h"

namespace qm::shell {

namespace {
constexpr std::size_t kMaxExternalUrl = 4096;
}

Answer AppShellCommands::desktop_info(const Caller&) {
  nlohmann::ordered_json info;
  info["app"] = "Quillmark";
  info["version"] = app_.context.config.version;
  info["platform"] = "linux";
  info["keychain"] = true;
  info["autostart"] = app_.platform.autostart.is_enabled();
  // A list of plain strings becomes a JSON array, and ordered_json keeps the keys in the order
  // they are set here.
  info["features"] = {"notify-click", "mail-badge", "mailto",      "print",  "quick-expense",
                      "zorvnumber",   "downloads",  "doc-windows", "browser"};
  return Answer::json(info.dump());
}

Answer AppShellCommands::open_external(const Caller&, const std::string& text) {
  // Checked before parsing; 4096 bytes still pass, 4097 do not.
  if (text.size() > kMaxExternalUrl) return Answer::error("invalid url");
  const auto url = util::Url::parse(text);
  if (!url) return Answer::error("invalid url");
  if (!external_scheme_allowed(*url)) return Answer::error("scheme not allowed");
  // The opener gets the parsed URL's own text, the same URL the scheme check judged, and not the
  // raw input.
  const platform::Outcome opened = app_.platform.opener.open_url(url->href());
  if (!opened.ok) return Answer::error(opened.error);
  return Answer::null();
}

// The same scheme rule for callers without an Answer: a refused scheme or a failed open is silent.
void open_url_external(App& app, const util::Url& url) {
  if (!external_scheme_allowed(url)) return;
  app.platform.opener.open_url(url.href());
}

}  // namespace qm::shell
