/*
 * Describes the desktop app to the page and opens external URLs for it. The description is built
 * anew on each call, so the autostart state is current. A URL goes through length, parse and
 * scheme checks in that order, and the first that fails decides the error text.
 */
#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "platform/autostart.h"
#include "platform/opener.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/windows/url_rules.h"
#include "util/json_text.h"
#include "util/url.h"

namespace qm::shell {

namespace {
constexpr std::size_t kMaxExternalUrl = 4096;
}

core::Answer AppShellCommands::desktop_info(const core::Caller&) {
  nlohmann::ordered_json info;
  info["app"] = "Quillmark";
  info["version"] = app_.context.config.version;
  info["platform"] = "linux";
  info["keychain"] = true;
  info["autostart"] = app_.platform.autostart.is_enabled();
  // Strings in braces make a JSON array here, and the ordered type writes the keys in the order of
  // these assignments.
  info["features"] = {"notify-click", "mail-badge", "mailto",      "print",  "quick-expense",
                      "zorvnumber",   "downloads",  "doc-windows", "browser"};
  return core::Answer::json(util::json_text(info));
}

core::Answer AppShellCommands::open_external(const core::Caller&, const std::string& text) {
  // The limit counts bytes and is inclusive: 4096 go on to the parser, 4097 are refused.
  if (text.size() > kMaxExternalUrl) return core::Answer::error("invalid url");
  const auto url = util::Url::parse(text);
  if (!url) return core::Answer::error("invalid url");
  if (!external_scheme_allowed(*url)) return core::Answer::error("scheme not allowed");
  // href() hands over the URL as parsed, so what is opened is what the scheme check saw.
  const util::Status opened = app_.platform.opener.open_url(url->href());
  if (!opened) return core::Answer::error(opened.error());
  return core::Answer::null();
}

}  // namespace qm::shell
