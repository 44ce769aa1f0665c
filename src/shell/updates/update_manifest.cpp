/*
 * Turns the text of an update manifest into an UpdateManifest and orders versions by
 * semantic-version precedence. Malformed JSON, a bad version or a member of the wrong type fails
 * the parse, but a missing package is merely recorded in package_error, so that the caller can
 * compare versions before it matters. compare_versions looks at the three numbers first and then
 * walks the pre-release identifiers one pair at a time.
 */
#include "shell/updates/update_manifest.h"

#include <nlohmann/json.hpp>

namespace qm::shell {
namespace {

using nlohmann::json;

// The text member `name`, "" when absent; false when present with another type.
bool optional_text(const json& object, const char* name, std::string& out) {
  const auto it = object.find(name);
  // An explicit null counts as absent, and `out` keeps the value it had.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Both members must be present as strings; otherwise no package is answered, never a half-filled
// one. The caller words the error.
std::optional<UpdatePackage> read_package(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto url = entry.find("url");
  const auto signature = entry.find("signature");
  if (url == entry.end() || signature == entry.end() || !url->is_string() ||
      !signature->is_string()) {
    return std::nullopt;
  }
  return UpdatePackage{url->get<std::string>(), signature->get<std::string>()};
}

// Tests for digits without converting, so an identifier of any length is compared without
// overflow.
bool numeric(std::string_view id) {
  return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Identifiers are free of leading zeros, so the longer number is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // With equal lengths, text order is also number order: "12" ranks below "15". By length alone,
    // "9" already ranks below "10".
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

util::Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view target) {
  // Parsing with exceptions turned off gives a discarded value for malformed text, which the next
  // test catches.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return util::fail("The update manifest is not a JSON object");
  UpdateManifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) {
    return util::fail("The update manifest has no version");
  }
  m.version_text = version->get<std::string>();
  const auto parsed = config::parse_semver(m.version_text);
  if (!parsed) return util::fail("The update manifest's version is not valid: " + m.version_text);
  m.version = *parsed;
  if (!optional_text(doc, "notes", m.notes) || !optional_text(doc, "pub_date", m.pub_date)) {
    return util::fail("The update manifest is not valid");
  }
  const auto platforms = doc.find("platforms");
  // When "platforms" is present and not null it alone decides: a target missing from it is not
  // looked for in the top-level "url" and "signature".
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return util::fail("The update manifest is not valid");
    const auto entry = platforms->find(std::string(target));
    if (entry == platforms->end()) {
      m.package_error = "The update manifest has no package for " + std::string(target);
    } else if (!(m.package = read_package(*entry))) {
      m.package_error =
          "The update manifest's package for " + std::string(target) + " is not valid";
    }
  } else if (!(m.package = read_package(doc))) {
    m.package_error = "The update manifest names no package";
  }
  return m;
}

int compare_versions(const config::SemVer& a, const config::SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release ranks below the release itself.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // Two plain releases are equal here. With one pre-release the release wins, so 1.2.0-rc.1
    // ranks below 1.2.0.
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  std::string_view x = a.pre_release, y = b.pre_release;
  for (;;) {
    // Each round compares the identifiers before the next dot. For "rc.1" and "rc.1.1" the first
    // two pairs are equal, then the left side has no dot and ends, so it ranks lower.
    const auto dx = x.find('.'), dy = y.find('.');
    if (const int c = compare_identifier(x.substr(0, dx), y.substr(0, dy)); c != 0) return c;
    if (dx == std::string_view::npos || dy == std::string_view::npos) {
      if ((dx == std::string_view::npos) == (dy == std::string_view::npos)) return 0;
      return dx == std::string_view::npos ? -1 : 1;  // fewer identifiers rank lower
    }
    // Both sides still have a dot here, so dx + 1 and dy + 1 stay within the text and drop the
    // compared identifier with its dot.
    x.remove_prefix(dx + 1);
    y.remove_prefix(dy + 1);
  }
}

}  // namespace qm::shell
