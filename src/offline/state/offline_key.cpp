#include "offline/state/offline_key.h"

#include <string_view>

#include "platform/credential_store.h"
#include "services/secure_store/keyring.h"
#include "services/secure_store/secure_store_rules.h"

namespace qm::offline {

namespace {

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<services::OfflineKey> load_offline_key(platform::CredentialStore& store) {
  const std::string entry(services::kOfflineKeyEntry);
  auto read = services::keyring_get(store, entry);
  if (!read) return std::nullopt;
  if (*read) {
    if (auto key = services::offline_key_from_text(trim_space(**read))) return key;
  }
  auto key = services::new_offline_key();
  if (!key) return std::nullopt;
  (void)services::keyring_set(store, entry, services::offline_key_text(*key));
  return key;
}

}  // namespace qm::offline
