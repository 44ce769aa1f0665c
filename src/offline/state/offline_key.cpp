/*
 * Fetches the key that seals offline files from the credential store, or makes and stores one when
 * no usable key is there.
 */
#include "offline/state/offline_key.h"

#include <string_view>

#include "platform/credential_store.h"
#include "services/secure_store/keyring.h"
#include "services/secure_store/secure_store_rules.h"
#include "util/text.h"

namespace qm::offline {

std::optional<services::OfflineKey> load_offline_key(platform::CredentialStore& store) {
  const std::string entry(services::kOfflineKeyEntry);
  auto read = services::keyring_get(store, entry);
  // `read` has two levels: a failed read ends here, while an answer without an entry goes on to
  // make a key.
  if (!read) return std::nullopt;
  if (*read) {
    if (auto key = services::offline_key_from_text(util::trim_ascii_space(**read))) return key;
  }
  auto key = services::new_offline_key();
  if (!key) return std::nullopt;
  (void)services::keyring_set(store, entry, services::offline_key_text(*key));
  return key;
}

}  // namespace qm::offline
