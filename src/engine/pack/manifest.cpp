/*
 * Turns the manifest's JSON into a Manifest and refuses the whole of it at the first needed member
 * that is absent or of the wrong type. File names are not judged while parsing: a caller must pass
 * each one to pack_file_name_ok before building a path from it.
 */
#include "engine/pack/manifest.h"

#include <nlohmann/json.hpp>

namespace qm::engine {

namespace {

using nlohmann::json;

bool read_file_entry(const json& v, PackFile& out) {
  if (!v.is_object()) return false;
  const auto name = v.find("name");
  const auto size = v.find("size");
  const auto sha = v.find("sha256");
  // The unsigned test refuses sizes such as -1 or 1.5, which the conversion below would otherwise
  // turn into some other number.
  if (name == v.end() || !name->is_string() || size == v.end() || !size->is_number_unsigned() ||
      sha == v.end() || !sha->is_string())
    return false;
  out = {name->get<std::string>(), size->get<std::uint64_t>(), sha->get<std::string>()};
  return true;
}

}  // namespace

util::Result<Manifest> parse_manifest(std::string_view bytes) {
  if (bytes.size() > kManifestLimit) return util::fail(kManifestInvalid);
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so fails the next check.
  const json v = json::parse(bytes, nullptr, false);
  if (!v.is_object()) return util::fail(kManifestInvalid);
  const auto version = v.find("version");
  const auto platforms = v.find("platforms");
  if (version == v.end() || !version->is_string() || platforms == v.end() ||
      !platforms->is_object())
    return util::fail(kManifestInvalid);
  Manifest m;
  m.version = version->get<std::string>();
  for (const auto& [key, pack] : platforms->items()) {
    const auto files = pack.is_object() ? pack.find("files") : pack.end();
    if (!pack.is_object() || files == pack.end() || !files->is_array())
      return util::fail(kManifestInvalid);
    std::vector<PackFile>& list = m.platforms[key];
    // Never passes kPackSizeLimit, so the subtraction below cannot wrap: after 3 GiB, an entry of
    // 1 GiB still fits.
    std::uint64_t total = 0;
    for (const json& f : *files) {
      PackFile entry;
      if (!read_file_entry(f, entry)) return util::fail(kManifestInvalid);
      // A sum that wraps or passes the bound could make anything look complete.
      if (entry.size > kPackSizeLimit - total) return util::fail(kManifestInvalid);
      total += entry.size;
      list.push_back(std::move(entry));
    }
  }
  return m;
}

bool pack_file_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and count as control
  // characters.
  for (const unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace qm::engine
