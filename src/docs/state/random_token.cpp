/*
 * Checks the size, draws the bytes, then encodes them, so a failure at either earlier step yields
 * an error and no partial token.
 */
#include "docs/state/random_token.h"

#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::docs {

util::Result<std::string> random_hex_token(std::size_t n) {
  if (n > 32) return util::fail("too many random bytes asked for");
  auto bytes = util::random_bytes(n);
  if (!bytes) return util::fail("the system's random source failed");
  return util::hex_lower(*bytes);
}

}  // namespace qm::docs
