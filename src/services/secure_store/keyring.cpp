/*
 * Puts the key and value rules in front of the credential store, so an entry that breaks them is
 * refused without a call to the store. Reading turns the store's three-way status into a result
 * that may hold an empty optional.
 */
#include "services/secure_store/keyring.h"

#include "platform/credential_store.h"
#include "services/secure_store/secure_store_rules.h"

namespace qm::services {

util::Result<std::optional<std::string>> keyring_get(platform::CredentialStore& store,
                                                     const std::string& key) {
  if (auto key_ok = store_key_error(key); !key_ok) return util::fail(key_ok.error());
  platform::CredentialRead read = store.get(key);
  switch (read.status) {
    case platform::CredentialRead::Status::found:
      return std::optional<std::string>(std::move(read.value));
    case platform::CredentialRead::Status::absent:
      // Success with nothing inside, which callers must tell apart from the error below.
      return std::optional<std::string>();
    case platform::CredentialRead::Status::failed:
      break;
  }
  return util::fail(std::move(read.error));
}

util::Result<void> keyring_set(platform::CredentialStore& store, const std::string& key,
                               const std::string& value) {
  // With both value and key wrong, the caller sees the value's error.
  if (auto value_ok = store_value_error(value); !value_ok) return value_ok;
  if (auto key_ok = store_key_error(key); !key_ok) return key_ok;
  return store.set(key, value);
}

util::Result<void> keyring_delete(platform::CredentialStore& store, const std::string& key) {
  if (auto key_ok = store_key_error(key); !key_ok) return key_ok;
  return store.remove(key);
}

}  // namespace qm::services
