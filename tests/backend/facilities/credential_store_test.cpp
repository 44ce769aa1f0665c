/*
 * Exercises the credential store against a live secret service: round trips, lookup through a
 * foreign schema, parallel use, a locked keyring and no service at all. Entries live in the
 * session's keyring rather than in the store object, so what one test leaves behind stays visible
 * to the next. The locking test does not unlock the keyring again, so tests that need it open must
 * run before it. The last suite expects a session without the service and cannot share one with
 * the others.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <thread>
#include <vector>

#include "platform/gtk/secrets/credential_store.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

using Status = CredentialRead::Status;

// Runs in a session with an unlocked, fresh gnome-keyring.
TEST(Keyring, SetGetReplaceRemove) {
  SecretCredentialStore store(testing::program_identity().id);
  const std::string value(2048, 'x');
  // A missing entry has a status of its own, apart from failed, and removing one counts as
  // success.
  EXPECT_EQ(store.get("never-written").status, Status::absent);
  EXPECT_TRUE(store.remove("never-written").ok());

  // The streamed part is evaluated only when the assertion fails, so the second set() is a retry
  // that fetches the error text.
  ASSERT_TRUE(store.set("page:key_1.a-b", "first").ok())
      << store.set("page:key_1.a-b", "first").error();
  EXPECT_EQ(store.get("page:key_1.a-b").value, "first");
  ASSERT_TRUE(store.set("page:key_1.a-b", value).ok());
  auto read = store.get("page:key_1.a-b");
  EXPECT_EQ(read.status, Status::found);
  EXPECT_EQ(read.value, value);

  ASSERT_TRUE(store.remove("page:key_1.a-b").ok());
  EXPECT_EQ(store.get("page:key_1.a-b").status, Status::absent);
}

// Another program that knows the two attributes finds the entry, and keys do not collide
// across service names.
TEST(Keyring, EntriesAreServiceAndAccount) {
  SecretCredentialStore store(testing::program_identity().id);
  SecretCredentialStore other("com.example.other");
  ASSERT_TRUE(store.set("shared-key", "ours").ok());
  ASSERT_TRUE(other.set("shared-key", "theirs").ok());

  // DONT_MATCH_NAME leaves the schema's name out of the search, so a lookup under an unrelated
  // name still matches on service and account alone. The null name ends the attribute list.
  const SecretSchema schema = {"org.example.AnyName",
                               SECRET_SCHEMA_DONT_MATCH_NAME,
                               {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                               0,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
  gchar* found =
      secret_password_lookup_sync(&schema, nullptr, nullptr, "service", "com.quillmark.desktop",
                                  "account", "shared-key", nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "ours");
  secret_password_free(found);
  EXPECT_EQ(other.get("shared-key").value, "theirs");
  ASSERT_TRUE(store.remove("shared-key").ok());
  EXPECT_EQ(other.get("shared-key").value, "theirs");
}

TEST(Keyring, ParallelCallersOnDifferentKeys) {
  SecretCredentialStore store(testing::program_identity().id);
  std::vector<std::thread> threads;
  // One int per thread, not vector<bool>: its packed bits would turn writes to neighbouring slots
  // into a data race.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      const std::string key = "parallel-" + std::to_string(i);
      const std::string value = "value-" + std::to_string(i);
      ok[i] = store.set(key, value).ok() && store.get(key).value == value && store.remove(key).ok();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
}

// A locked keyring is an error for every call, never "no entry".
TEST(Keyring, LockedStoreGivesErrors) {
  SecretCredentialStore store(testing::program_identity().id);
  // Written while the keyring is open, so the failures below come from the lock and not from a
  // missing entry.
  ASSERT_TRUE(store.set("kept", "secret").ok());

  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  // The call returns how many objects it locked, here the one collection in the list.
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(secret_collection_get_locked(collection));

  const auto read = store.get("kept");
  EXPECT_EQ(read.status, Status::failed);
  EXPECT_EQ(read.error, "the credential store is locked");
  EXPECT_EQ(store.set("kept", "other").error(), "the credential store is locked");
  EXPECT_EQ(store.remove("kept").error(), "the credential store is locked");
  // A key with no entry cannot be told from a locked one: still absent, as the store says.
  EXPECT_NE(store.get("kept").status, Status::absent);

  // Frees the list nodes only; the collection's reference is dropped separately.
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// No secret service on the bus (or no bus): errors, never "no entry".
TEST(KeyringAbsent, EveryCallFails) {
  SecretCredentialStore store(testing::program_identity().id);
  const auto read = store.get("anything");
  EXPECT_EQ(read.status, Status::failed);
  EXPECT_NE(read.error.find("credential store"), std::string::npos) << read.error;
  EXPECT_FALSE(store.set("anything", "value").ok());
  EXPECT_FALSE(store.remove("anything").ok());
}

}  // namespace
}  // namespace qm::platform::gtk
