/*
 * Builds the offline state at start, and completes it later when the credential store gave no key
 * then. Both ways run the same chain: the key opens the outbox file, then verifies the session
 * marker that yields the grace period. An outbox file that cannot be read is moved aside before
 * the key reaches the state, because from then on a save could write over it.
 */
#include "offline/state/offline_start.h"

#include <set>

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
  // A negative end is refused before the cast, which would turn -1 into a time far in the future.
  if (!check.valid || !check.until_ms || *check.until_ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*check.until_ms);
}

// The temporaries are named ".~" + the cache file's name + ".qm-" + a tag + ".tmp".
void remove_stale_cache_temporaries(const std::filesystem::path& cloud) {
  // Names are gathered first, so nothing is removed while the folder is being walked, and a target
  // with several temporaries is handled once.
  std::set<std::string> targets;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(cloud, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto cut = name.find(".qmcache.qm-");
    if (!name.starts_with(".~") || cut == std::string::npos) continue;
    // In ".~ab.qmcache.qm-1.tmp" `cut` is 4, and the 10 characters from position 2 give
    // "ab.qmcache"; the 8 is the length of ".qmcache".
    targets.insert(name.substr(2, cut + 8 - 2));
  }
  for (const std::string& target : targets) util::remove_stale_temporaries(cloud / target);
}

}  // namespace

std::shared_ptr<Offline> build_offline(const std::filesystem::path& dir,
                                       platform::CredentialStore& store, OfflineClock& clock) {
  // Nothing writes the queue or the cache before the state is published: a killed save's
  // temporary can go.
  util::remove_stale_temporaries(dir / "outbox.bin");
  remove_stale_cache_temporaries(dir / "cloud");
  const auto key = load_offline_key(store);
  OfflineFields fields;
  if (key) {
    bool unreadable = false;
    fields.outbox = load_outbox(dir / "outbox.bin", *key, &unreadable);
    if (unreadable) {
      // Kept for the person, or for a later start that has the key it was sealed with.
      fields.unreadable_outbox = keep_outbox_aside(dir / "outbox.bin", clock.now_ms());
      // A failed move reports the original path, so the field is set either way.
      if (!fields.unreadable_outbox) fields.unreadable_outbox = dir / "outbox.bin";
    }
    fields.grace_until = stored_grace(store, *key, clock);
  }
  fields.next_sync = clock.now();
  return std::make_shared<Offline>(dir, key, clock, std::move(fields));
}

bool adopt_stored_key(Offline& offline, platform::CredentialStore& store) {
  if (offline.key()) return true;
  const auto key = load_offline_key(store);
  if (!key) return false;
  bool unreadable = false;
  Outbox stored = load_outbox(offline.outbox_path(), *key, &unreadable);
  std::optional<std::filesystem::path> aside;
  if (unreadable) aside = keep_outbox_aside(offline.outbox_path(), offline.clock().now_ms());
  const auto grace = stored_grace(store, *key, offline.clock());
  // The store and file reads are done before the lock is taken. Until `adopt_key` sets the key,
  // `save_outbox` writes nothing, so it cannot replace the file loaded above before that queue is
  // merged.
  auto locked = offline.lock();
  if (unreadable) locked->unreadable_outbox = aside ? *aside : offline.outbox_path();
  offline.adopt_key(locked, *key, std::move(stored));
  // A known answer, even false, outranks the marker: the stored grace period is taken only while
  // `signed_in` has no value.
  if (!locked->signed_in) locked->grace_until = grace;
  return true;
}

}  // namespace qm::offline
