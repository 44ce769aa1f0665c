/*
 * Makes, encodes and decodes the offline key, passing a failed random draw or a malformed text on
 * as none.
 */
#include "services/sealed/offline_key.h"

#include <algorithm>

#include "util/base64.h"

namespace qm::services {

std::optional<OfflineKey> new_offline_key() {
  OfflineKey key;
  if (!util::fill_random(key)) return std::nullopt;
  return key;
}

std::string offline_key_text(const OfflineKey& key) {
  return util::base64_encode(key);
}

std::optional<OfflineKey> offline_key_from_text(std::string_view text) {
  auto bytes = util::base64_decode(text);
  // Checked before the copy: a longer decode would overrun the fixed-size key, a shorter one leave
  // part unset.
  if (!bytes || bytes->size() != OfflineKey().size()) return std::nullopt;
  OfflineKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace qm::services
