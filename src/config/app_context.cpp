/*
 * Assembles the process-wide context from build settings, constants and embedded tables.
 * build_context takes the configuration from app_config, parses its version, adds the icon and the
 * permission tables, and moves everything into one AppContext. The remaining functions derive the
 * desktop identity and the plugin settings text from a finished configuration.
 */
#include "config/app_context.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "build_settings.h"
#include "config/identity.h"
#include "config/origin.h"
#include "util/json_text.h"

namespace qm::config::embedded {
// A size of 0 means that the program carries no icon; build_context then leaves the field absent.
extern const std::uint8_t kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;
}  // namespace qm::config::embedded

namespace qm::config {
namespace {

// Accepts "0" and "10" but not "01". from_chars takes no sign or space for an unsigned type and
// reports a value beyond 64 bits as an error; the end test refuses trailing characters, as in
// "1a". On failure `out` may already have been written, so callers must drop it.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Checks a dot-separated list of non-empty identifiers made of ASCII letters, digits and hyphens.
// With the flag set, an all-digit identifier may not start with 0 unless it is just "0": "rc.1"
// passes, "rc.01" does not, and "01a" passes because it is not all digits.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  // The <= lets a trailing dot be seen: for "a." start becomes 2, the size, and the empty
  // identifier found there is refused.
  while (start <= s.size()) {
    const auto dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!alnum && c != '-') return false;
      digits = digits && c >= '0' && c <= '9';
    }
    if (numeric_no_leading_zero && digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Build metadata is cut off before the hyphen search because it may hold hyphens itself:
  // "1.2.3+a-b" has no pre-release part.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    v.build_metadata = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // The first hyphen splits, so "1.2.3-rc-1" gives the pre-release "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(text.substr(dash + 1), true)) return std::nullopt;
    v.pre_release = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  const auto d1 = text.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) ||
      !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(text.substr(d2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

// The origin is appended as it is, and only to connect-src: pages may send requests to the service
// but not load scripts from it. Inline styles are allowed by the policy text; inline scripts are
// not.
std::string app_csp(std::string_view service_origin) {
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
         "script-src 'self'; connect-src 'self' " +
         std::string(service_origin);
}

AppConfig app_config() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = qm::build::kVersion;
  config.identifier = kIdentifier;
  config.csp = app_csp(service_origin());
  config.capabilities = {"remote-quillmark", "quick-window",   "doc-window",   "doc-tabs",
                         "engine-pack",      "browser-chrome", "browser-pages"};
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.deep_link.desktop_schemes = {"quillmark"};
  // Built from the same service origin as the policy above, so a change of service host moves
  // both.
  config.updater.endpoints = {service_origin() + "/desktop/latest.json"};
  config.updater.pubkey = qm::build::kUpdaterPubkey;
  config.updater.windows_install_mode = "passive";
  return config;
}

AppContext build_context(AssetTable assets) {
  AppConfig config = app_config();

  std::optional<std::vector<std::uint8_t>> icon;
  if (embedded::kWindowIconPngSize > 0) {
    icon.emplace(embedded::kWindowIconPng, embedded::kWindowIconPng + embedded::kWindowIconPngSize);
  }

  PackageInfo package;
  package.name = config.product_name;
  // The version is a build setting, so a malformed one stops the start; run_job in the context
  // thread catches this exception and reports its text.
  const auto version = parse_semver(config.version);
  if (!version) throw std::runtime_error("bad built-in version " + config.version);
  package.version = *version;
  package.authors = "Quillmark";
  package.description = "Quillmark desktop app";
  package.package_name = "quillmark-desktop";

  AccessTable table = builtin_access_table();
  std::map<std::string, std::vector<std::string>> catalogue;
  // Derived from the table while it is still here; the return below moves it away.
  catalogue.emplace(kAppPermissionGroup, app_permission_catalogue(table));

  // The values are matched to AppContext's fields by position, so a reordered field needs the same
  // change here.
  return AppContext{std::move(config),  std::move(assets),    std::move(icon),
                    std::move(package), std::move(catalogue), std::move(table)};
}

platform::DesktopIdentity desktop_identity(const AppConfig& config) {
  return {config.identifier, config.product_name, config.deep_link.desktop_schemes};
}

std::string plugin_settings_json(const AppConfig& config) {
  // nlohmann turns a braced list of pairs that start with a string into an object, hence the
  // doubled braces. ordered_json keeps insertion order, so the order of these statements is the
  // order in the text.
  nlohmann::ordered_json deep_link = {{"desktop", {{"schemes", config.deep_link.desktop_schemes}}}};
  nlohmann::ordered_json updater;
  updater["endpoints"] = config.updater.endpoints;
  updater["pubkey"] = config.updater.pubkey;
  updater["windows"] = {{"installMode", config.updater.windows_install_mode}};
  nlohmann::ordered_json plugins;
  plugins["deep-link"] = std::move(deep_link);
  plugins["updater"] = std::move(updater);
  return util::json_text(plugins);
}

}  // namespace qm::config
