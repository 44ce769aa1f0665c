/*
 * Hex-encodes six random bytes, two digits each; a failed draw returns before anything is encoded.
 */
#include "browser/bookmarks/bookmark_id.h"

#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::browser {

std::optional<std::string> new_bookmark_id() {
  auto bytes = util::random_bytes(6);
  if (!bytes) return std::nullopt;
  return util::hex_lower(*bytes);
}

}  // namespace qm::browser
