#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "config/permissions.h"
#include "platform/desktop_identity.h"

namespace qm::config {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};
// Strict semantic version; nothing when the text is not one.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Web-view runtime choice. Only the Windows runtime knows a fixed runtime folder; kept as data.
enum class WebviewRuntime { system_installed };

struct DeepLinkSettings {
  std::vector<std::string> desktop_schemes;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // standard base64 of a minisign public-key file; a build setting
  // The install mode of the Windows installer; unused on Linux, kept as data.
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  // Installer and bundle icons; never read at run time (the .icns and .ico forms only matter on
  // other systems' installers).
  std::vector<std::string> bundle_icons;
  std::string csp;
  std::vector<std::string> capabilities;
  bool freeze_prototype = false;
  WebviewRuntime webview_runtime = WebviewRuntime::system_installed;
  DeepLinkSettings deep_link;
  UpdaterSettings updater;
};

// The one immutable context of the process.
struct AppContext {
  AppConfig config;
  AssetTable assets;
  // The application icon as PNG bytes; absent when the program carries none.
  std::optional<std::vector<std::uint8_t>> default_window_icon;
  PackageInfo package_info;
  // Permission group to its permission names; only the app's own group exists here, since no page
  // may reach a platform facility.
  std::map<std::string, std::vector<std::string>> permission_catalogue;
  AccessTable access_table;
};

// The content security policy of the app's own pages for a service origin.
std::string app_csp(std::string_view service_origin);

// The build's configuration, as the context carries it.
AppConfig app_config();

// Builds the context from the embedded tables. Called once, before any window exists.
AppContext build_context(AssetTable assets);

// What the desktop knows this build by: the identifier, the product name and the deep-link
// schemes of the configuration.
platform::DesktopIdentity desktop_identity(const AppConfig& config);

// The plugin settings as JSON text: {"deep-link": {...}, "updater": {...}}, members in order.
std::string plugin_settings_json(const AppConfig& config);

}  // namespace qm::config
