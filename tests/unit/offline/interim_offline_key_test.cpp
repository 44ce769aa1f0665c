/*
 * Checks how the interim runtime gets the key that seals offline files from the credential store.
 * The loader uses a valid entry, makes and stores a key when there is none, and gives no key when
 * the store fails or the entry is malformed, leaving that entry as it was. The runtime does the
 * same lookup on a worker once it is started, and tells "not looked up yet" apart from "no key".
 */
#include "offline/interim_offline_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/app_context.h"
#include "core/app.h"
#include "platform/fake/fake_facilities.h"
#include "util/worker_pool.h"

namespace qm::offline {
namespace {

constexpr char kEntry[] = "docs-offline-key";

services::OfflineKey key_of(std::uint8_t fill) {
  services::OfflineKey key;
  key.fill(fill);
  return key;
}

TEST(InterimOfflineKey, Table) {
  const std::string stored = services::offline_key_text(key_of(3));
  struct Case {
    const char* name;
    std::optional<std::string> entry;
    std::optional<std::string> store_error;
    bool random_fails;
    bool want_key;
    std::optional<std::string> want_entry;  // afterwards; "new": a fresh key's text
  } cases[] = {
      {"stored key", stored, std::nullopt, false, true, stored},
      {"stored key with spaces", " " + stored + "\n", std::nullopt, false, true,
       " " + stored + "\n"},
      {"no entry: made and stored", std::nullopt, std::nullopt, false, true, "new"},
      {"not a key: left alone", "not base64", std::nullopt, false, false, "not base64"},
      {"too short: left alone", "AAAA", std::nullopt, false, false, "AAAA"},
      {"store error: nothing made", stored, "locked", false, false, stored},
      {"no entry, no random bytes", std::nullopt, std::nullopt, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    platform::fake::FakeCredentialStore store;
    if (c.entry) {
      ASSERT_TRUE(store.set(kEntry, *c.entry).ok());
    }
    // Set only after the entry is stored, since the setup itself must succeed.
    store.fail_with(c.store_error);
    std::optional<services::OfflineKey> key;
    {
      // The replacement random source lasts for this block alone. The plus sign turns the lambda
      // into a plain function pointer, which lets the conditional pair it with nullptr.
      util::ScopedRandomSource random(
          c.random_fails ? +[](std::span<std::uint8_t>) { return false; } : nullptr);
      key = load_interim_offline_key(store);
    }
    // Lifted again so that the entry can be inspected.
    store.fail_with(std::nullopt);
    EXPECT_EQ(key.has_value(), c.want_key) << c.name;
    const auto entry = store.entry(kEntry);
    // A fresh key cannot be known beforehand, so the stored text is decoded and compared with the
    // key that was returned.
    if (c.want_entry == "new") {
      ASSERT_TRUE(entry && key) << c.name;
      EXPECT_EQ(services::offline_key_from_text(*entry), key) << c.name;
    } else {
      EXPECT_EQ(entry, c.want_entry) << c.name;
      if (key) {
        EXPECT_EQ(*key, key_of(3)) << c.name;
      }
    }
  }
}

// A key that cannot be stored is not used: it would seal files nothing can open later.
TEST(InterimOfflineKey, UnstoredKeyIsNotUsed) {
  // Reports no entry, so the loader makes a key, and then refuses to store it.
  class RefusingStore final : public platform::CredentialStore {
   public:
    platform::CredentialRead get(const std::string&) override {
      return platform::CredentialRead::absent();
    }
    util::Status set(const std::string&, const std::string&) override {
      return util::fail("read-only keyring");
    }
    util::Status remove(const std::string&) override { return {}; }
  } store;
  EXPECT_EQ(load_interim_offline_key(store), std::nullopt);
}

TEST(InterimOfflineRuntime, ReadsTheKeyOnceOnTheBlockingPool) {
  platform::fake::Facilities f;
  const config::AppContext context{.config = {}, .assets = config::builtin_assets()};
  util::WorkerPool pool;
  core::App app{f.platform, context, pool};
  ASSERT_TRUE(f.credentials.set(kEntry, services::offline_key_text(key_of(9))).ok());
  InterimOfflineRuntime runtime;
  EXPECT_EQ(runtime.offline_key(), std::nullopt);
  EXPECT_FALSE(runtime.key_lookup_done());
  runtime.start_offline(app);
  // A second start must not cause a second read; the call count at the end checks it.
  runtime.start_offline(app);
  // The bound turns a lookup that never ends into a failed check instead of a hang.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!runtime.key_lookup_done() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(runtime.offline_key(), key_of(9));
  EXPECT_EQ(f.credentials.calls(), 2);  // the set above and one read
}

}  // namespace
}  // namespace qm::offline
