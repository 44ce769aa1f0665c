#include "services/secure_store/keyring.h"

#include "platform/credential_store.h"
#include "services/secure_store/secure_store_rules.h"

namespace qm::services {

util::Result<std::optional<std::string>> keyring_get(platform::CredentialStore& store,
                                                     const std::string& key) {
  if (auto error = store_key_error(key)) return util::fail(*error);
  platform::CredentialRead read = store.get(key);
  switch (read.status) {
    case platform::CredentialRead::Status::found:
      return std::optional<std::string>(std::move(read.value));
    case platform::CredentialRead::Status::absent:
      return std::optional<std::string>();
    case platform::CredentialRead::Status::failed:
      break;
  }
  return util::fail(std::move(read.error));
}

util::Result<void> keyring_set(platform::CredentialStore& store, const std::string& key,
                               const std::string& value) {
  if (auto error = store_value_error(value)) return util::fail(*error);
  if (auto error = store_key_error(key)) return util::fail(*error);
  platform::Outcome done = store.set(key, value);
  if (!done.ok) return util::fail(std::move(done.error));
  return {};
}

util::Result<void> keyring_delete(platform::CredentialStore& store, const std::string& key) {
  if (auto error = store_key_error(key)) return util::fail(*error);
  platform::Outcome done = store.remove(key);
  if (!done.ok) return util::fail(std::move(done.error));
  return {};
}

}  // namespace qm::services
