/*
 * Decodes and checks what describes a served list set: the manifest's JSON with its file entries,
 * and the signature over the manifest's bytes. Failures come back as result texts, not as
 * exceptions. The update run decodes the signature and matches it against the raw bytes first, and
 * parses the manifest only after that.
 */
#include "shields/lists/blocklist_manifest.h"

#include <nlohmann/json.hpp>

#include "util/base64.h"
#include "util/crypto.h"
#include "util/text.h"
#include "util/utf8.h"

namespace qm::shields {

bool blocklist_name_ok(std::string_view name) {
  if (name.empty() || name.starts_with('.')) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char byte = name[pos];
    if (byte == '/' || byte == '\\') return false;
    // utf8_next moves `pos` on to the next character, which is what advances this loop.
    if (util::is_control_char(util::utf8_next(name, pos))) return false;
  }
  return true;
}

util::Result<BlocklistManifest> parse_blocklist_manifest(std::string_view bytes) {
  nlohmann::json json;
  try {
    // This form of parse throws on malformed text; the catch turns that into the reader's own
    // message.
    json = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return util::fail(std::string(e.what()));
  }
  if (!json.is_object()) return util::fail("no version");
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return util::fail("no version");
  BlocklistManifest out;
  out.version = version->get<std::string>();
  const auto files = json.find("files");
  // No error yet: `files_is_array` stays false, and update_blocklists reports "no files" only once
  // the version has proved newer.
  if (files == json.end() || !files->is_array()) return out;
  out.files_is_array = true;
  for (const auto& entry : *files) {
    const auto name = entry.is_object() ? entry.find("name") : entry.end();
    const auto sha = entry.is_object() ? entry.find("sha256") : entry.end();
    // is_object() is asked first, so for an entry such as 5 or "a" neither iterator is compared or
    // read.
    if (!entry.is_object() || name == entry.end() || !name->is_string() || sha == entry.end() ||
        !sha->is_string()) {
      out.files.emplace_back(util::fail("bad file"));
      continue;
    }
    std::string n = name->get<std::string>();
    if (!blocklist_name_ok(n)) {
      out.files.emplace_back(util::fail("bad name"));
      continue;
    }
    out.files.emplace_back(BlocklistFile{std::move(n), sha->get<std::string>()});
  }
  return out;
}

// "12" passes, while "1.2", "-1" and "1 " do not. The length is not limited, since nothing here
// converts the text to a number.
bool numeric_version(std::string_view version) {
  if (version.empty()) return false;
  for (char c : version) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

util::Result<util::MinisignSignature> decode_blocklist_signature(std::string_view text) {
  const auto bytes = util::base64_decode(text);
  if (!bytes) return util::fail("bad signature");
  const std::string decoded(bytes->begin(), bytes->end());
  // utf8_valid gives back well-formed text, so any difference from the input means that the input
  // was not UTF-8.
  if (util::utf8_valid(decoded) != decoded) return util::fail("bad signature");
  auto parsed = util::parse_minisign_signature(decoded);
  if (!parsed.signature) return util::fail(std::move(parsed.error));
  return std::move(*parsed.signature);
}

bool blocklist_signature_matches(const util::MinisignPublicKey& key,
                                 const util::MinisignSignature& signature,
                                 std::string_view manifest) {
  // The signature covers the exact bytes, so `manifest` must be the body as fetched, not JSON
  // written out again.
  return util::minisign_verify(key, signature, util::as_bytes(manifest),
                               util::MinisignForms::prehashed_only)
      .ok;
}

}  // namespace qm::shields
