#include "offline/state/offline_start.h"

#include "offline/state/offline_key.h"
#include "platform/credential_store.h"
#include "services/sealed/session_marker.h"
#include "services/secure_store/keyring.h"
#include "services/secure_store/secure_store_rules.h"
#include "util/atomic_write.h"

namespace qm::offline {

namespace {

std::optional<std::uint64_t> stored_grace(platform::CredentialStore& store,
                                          const services::OfflineKey& key, OfflineClock& clock) {
  auto read = services::keyring_get(store, std::string(services::kOfflineSessionEntry));
  if (!read || !*read) return std::nullopt;
  const auto check =
      services::verify_session_marker(key, **read, static_cast<std::int64_t>(clock.now_ms()));
  if (!check.valid || !check.until_ms || *check.until_ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*check.until_ms);
}

}  // namespace

std::shared_ptr<Offline> build_offline(const std::filesystem::path& dir,
                                       platform::CredentialStore& store, OfflineClock& clock) {
  // Nothing writes the queue before the state is published: a killed save's temporary can go.
  util::remove_stale_temporaries(dir / "outbox.bin");
  const auto key = load_offline_key(store);
  OfflineFields fields;
  if (key) {
    fields.outbox = load_outbox(dir / "outbox.bin", *key);
    fields.grace_until = stored_grace(store, *key, clock);
  }
  fields.next_sync = clock.now();
  return std::make_shared<Offline>(dir, key, clock, std::move(fields));
}

bool adopt_stored_key(Offline& offline, platform::CredentialStore& store) {
  if (offline.key()) return true;
  const auto key = load_offline_key(store);
  if (!key) return false;
  Outbox stored = load_outbox(offline.outbox_path(), *key);
  const auto grace = stored_grace(store, *key, offline.clock());
  auto locked = offline.lock();
  offline.adopt_key(locked, *key, std::move(stored));
  if (!locked->signed_in) locked->grace_until = grace;
  return true;
}

}  // namespace qm::offline
