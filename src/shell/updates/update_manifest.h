#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "util/result.h"

namespace qm::shell {

// The package that a manifest names for one platform.
struct UpdatePackage {
  std::string url;
  std::string signature;  // the text of the package's minisign signature file
};

// The service's answer at the update endpoint.
struct UpdateManifest {
  std::string version_text;  // as the manifest gives it
  config::SemVer version;
  std::string notes;
  std::string pub_date;
  // The package for the platform asked for; none when the manifest names none (then
  // `package_error` says why).
  std::optional<UpdatePackage> package;
  std::string package_error;
};

// Reads the manifest JSON: "version", optional "notes" and "pub_date", and the package either
// from "platforms"[target] or from "url" and "signature" at the top.
util::Result<UpdateManifest> parse_update_manifest(std::string_view json, std::string_view target);

// Semantic-version precedence: negative, zero or positive as a is lower than, equal to or higher
// than b. Build metadata plays no part.
int compare_versions(const config::SemVer& a, const config::SemVer& b);

}  // namespace qm::shell
