#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/minisign.h"
#include "util/result.h"

// The manifest of a served list set ("latest.json") and its signature ("latest.json.sig").
namespace qm::shields {

struct BlocklistFile {
  std::string name;
  std::string sha256;  // as the manifest writes it; only lower-case hex can match
};

struct BlocklistManifest {
  std::string version;
  bool files_is_array = false;
  // Each entry of "files" in order: the file, or "bad file" / "bad name". Entries are judged
  // one by one as they are fetched, so a bad one late in the list fails the run there.
  std::vector<util::Result<BlocklistFile>> files;
};

// A file name a set may hold: not empty, no "/" or "\", no leading "." and no control
// character (a NUL would cut the path short).
bool blocklist_name_ok(std::string_view name);

// The manifest bytes as JSON: the reader's error text, "no version" when they are no object
// with a string "version".
util::Result<BlocklistManifest> parse_blocklist_manifest(std::string_view bytes);

// True when every byte is an ASCII numeral and there is at least one.
bool numeric_version(std::string_view version);

// The signature file as served: standard base64 of a minisign signature text. "bad signature"
// when it is not base64 or not UTF-8; otherwise the verifier's text when it is no signature.
util::Result<util::MinisignSignature> decode_blocklist_signature(std::string_view text);

// Whether `manifest` carries a pre-hashed signature by `key`; the legacy form is refused.
bool blocklist_signature_matches(const util::MinisignPublicKey& key,
                                 const util::MinisignSignature& signature,
                                 std::string_view manifest);

}  // namespace qm::shields
