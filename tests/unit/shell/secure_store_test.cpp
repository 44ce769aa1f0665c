#include <gtest/gtest.h>

#include "shell/app_shell_commands.h"
#include "shell/keyring.h"
#include "shell_fixture.h"

namespace qm::shell {
namespace {

class SecureStore : public testing::ShellFixture {
 protected:
  AppShellCommands commands{app};
};

TEST_F(SecureStore, KeyAndValueRulesInOrder) {
  const std::string key128(128, 'k');
  const std::string value2048(2048, 'v');
  struct Case {
    std::string key, value;
    Answer answer;
  } cases[] = {
      {key128, "v", Answer::null()},
      {key128 + "k", "v", Answer::error("invalid key")},
      {"aZ09.:_-", value2048, Answer::null()},
      {"k", value2048 + "v", Answer::error("invalid value")},
      {"", "", Answer::error("invalid value")},  // the value is checked first
      {"", "v", Answer::error("invalid key")},
      {"a/b", "v", Answer::error("invalid key")},
      {"a b", "v", Answer::error("invalid key")},
      {"cl\u00e9", "v", Answer::error("invalid key")},
      {"k", "a b", Answer::error("invalid value")},
      {"k", "a\tb", Answer::error("invalid value")},
      {"k", "caf\u00e9", Answer::error("invalid value")},
      {"k", "!~", Answer::null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 20) + " = " + c.value.substr(0, 20));
    const int calls = f.credentials.calls();
    EXPECT_EQ(commands.secure_set(c.key, c.value), c.answer);
    if (c.answer.ok) {
      EXPECT_EQ(f.credentials.entry(c.key), c.value);
    } else {
      EXPECT_EQ(f.credentials.calls(), calls);  // refused before the store
    }
  }
}

TEST_F(SecureStore, RoundTripAndMissingEntries) {
  EXPECT_EQ(commands.secure_get("never"), Answer::null());
  EXPECT_EQ(commands.secure_delete("never"), Answer::null());
  EXPECT_EQ(commands.secure_set("token", "a\"b\\c"), Answer::null());
  EXPECT_EQ(commands.secure_get("token"), Answer::json("\"a\\\"b\\\\c\""));
  EXPECT_EQ(commands.secure_set("token", "second"), Answer::null());
  EXPECT_EQ(commands.secure_get("token"), Answer::json("\"second\""));
  EXPECT_EQ(commands.secure_delete("token"), Answer::null());
  EXPECT_EQ(commands.secure_get("token"), Answer::null());
  EXPECT_EQ(commands.secure_get("bad key"), Answer::error("invalid key"));
  EXPECT_EQ(commands.secure_delete("bad key"), Answer::error("invalid key"));
  // The store's work ran on the blocking pool, not on the task's own thread.
  EXPECT_GE(pool.blocking_threads(), 1u);
}

// The offline key and session marker live in the same store; pages cannot reach them.
TEST_F(SecureStore, InternalEntriesAreOutOfReach) {
  ASSERT_TRUE(keyring_set(f.credentials, "docs-offline-key", "S2V5").ok());
  ASSERT_TRUE(keyring_set(f.credentials, "docs-offline-session", "m.1.s").ok());
  const int calls = f.credentials.calls();
  for (const std::string key :
       {"docs-offline-key", "docs-offline-session", "docs-offline-", "docs-offline-other"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(commands.secure_get(key), Answer::error("invalid key"));
    EXPECT_EQ(commands.secure_set(key, "x"), Answer::error("invalid key"));
    EXPECT_EQ(commands.secure_delete(key), Answer::error("invalid key"));
    // A bad value is still reported first.
    EXPECT_EQ(commands.secure_set(key, ""), Answer::error("invalid value"));
  }
  EXPECT_EQ(f.credentials.calls(), calls);
  EXPECT_EQ(f.credentials.entry("docs-offline-key"), "S2V5");
  EXPECT_EQ(f.credentials.entry("docs-offline-session"), "m.1.s");
  // Neighbours of the prefix are ordinary keys.
  EXPECT_EQ(commands.secure_set("docs-offline", "x"), Answer::null());
  EXPECT_EQ(commands.secure_set("Docs-offline-key", "x"), Answer::null());
  EXPECT_EQ(*keyring_get(f.credentials, "docs-offline-key"), std::optional<std::string>("S2V5"));
}

// A store that cannot answer is an error, never "no entry".
TEST_F(SecureStore, StoreFailuresAreErrors) {
  ASSERT_EQ(commands.secure_set("k", "v"), Answer::null());
  f.credentials.fail_with("The keyring is locked.");
  EXPECT_EQ(commands.secure_get("k"), Answer::error("The keyring is locked."));
  EXPECT_EQ(commands.secure_set("k", "w"), Answer::error("The keyring is locked."));
  EXPECT_EQ(commands.secure_delete("k"), Answer::error("The keyring is locked."));
  auto read = keyring_get(f.credentials, "k");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "The keyring is locked.");
  f.credentials.fail_with(std::nullopt);
  EXPECT_EQ(commands.secure_get("k"), Answer::json("\"v\""));
}

TEST(Keyring, StoreRulesWithoutThePageNamespace) {
  platform::fake::FakeCredentialStore store;
  EXPECT_EQ(keyring_set(store, "", "").error(), "invalid value");
  EXPECT_EQ(keyring_set(store, "", "v").error(), "invalid key");
  EXPECT_EQ(keyring_get(store, std::string(129, 'k')).error(), "invalid key");
  EXPECT_EQ(keyring_delete(store, "a b").error(), "invalid key");
  EXPECT_EQ(store.calls(), 0);
  EXPECT_TRUE(keyring_delete(store, "docs-offline-session").ok());
  EXPECT_EQ(*keyring_get(store, "docs-offline-session"), std::nullopt);
}

}  // namespace
}  // namespace qm::shell
