/*
 * Fetches the interim offline key from the credential store, making one if there is no entry, and
 * keeps the outcome for callers on other threads. start_offline queues the read once; key and done
 * flag are set together under the lookup's mutex, which both getters take too.
 */
#include "offline/interim_offline_runtime.h"

#include "core/app.h"
#include "platform/credential_store.h"
#include "services/secure_store/keyring.h"
#include "util/worker_pool.h"

namespace qm::offline {

namespace {

constexpr char kOfflineKeyEntry[] = "docs-offline-key";

// For " ab\n" first is 1 and the last kept index 2, so two characters remain; text of nothing but
// spaces gives an empty view.
std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<services::OfflineKey> load_interim_offline_key(platform::CredentialStore& store) {
  auto read = services::keyring_get(store, kOfflineKeyEntry);
  // The outer result is the store's failure, the inner optional a missing entry; only the latter
  // goes on to make a key.
  if (!read) return std::nullopt;
  if (*read) return services::offline_key_from_text(trim_ascii_space(**read));
  auto key = services::new_offline_key();
  if (!key) return std::nullopt;
  if (!services::keyring_set(store, kOfflineKeyEntry, services::offline_key_text(*key))) {
    return std::nullopt;
  }
  return key;
}

InterimOfflineRuntime::InterimOfflineRuntime() : lookup_(std::make_shared<Lookup>()) {}

void InterimOfflineRuntime::start_offline(core::App& app) {
  // The task shares ownership of the lookup, so it can finish after this runtime is gone; the
  // store is only referenced and must outlive it.
  std::call_once(started_, [&app, lookup = lookup_] {
    platform::CredentialStore& store = app.platform.credentials;
    app.pool.spawn_blocking([lookup, &store] {
      auto key = load_interim_offline_key(store);
      std::lock_guard lock(lookup->mutex);
      lookup->key = key;
      lookup->done = true;
    });
  });
}

std::optional<services::OfflineKey> InterimOfflineRuntime::offline_key() const {
  std::lock_guard lock(lookup_->mutex);
  return lookup_->key;
}

bool InterimOfflineRuntime::key_lookup_done() const {
  std::lock_guard lock(lookup_->mutex);
  return lookup_->done;
}

}  // namespace qm::offline
