#include <gtest/gtest.h>

#include "shell/commands/command_table.h"

#include "services/secure_store/keyring.h"
#include "shell/commands/app_shell_commands.h"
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
    core::Answer answer;
  } cases[] = {
      {key128, "v", core::Answer::null()},
      {key128 + "k", "v", core::Answer::error("invalid key")},
      {"aZ09.:_-", value2048, core::Answer::null()},
      {"k", value2048 + "v", core::Answer::error("invalid value")},
      {"", "", core::Answer::error("invalid value")},  // the value is checked first
      {"", "v", core::Answer::error("invalid key")},
      {"a/b", "v", core::Answer::error("invalid key")},
      {"a b", "v", core::Answer::error("invalid key")},
      {"cl\u00e9", "v", core::Answer::error("invalid key")},
      {"k", "a b", core::Answer::error("invalid value")},
      {"k", "a\tb", core::Answer::error("invalid value")},
      {"k", "caf\u00e9", core::Answer::error("invalid value")},
      {"k", "!~", core::Answer::null()},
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
  EXPECT_EQ(commands.secure_get("never"), core::Answer::null());
  EXPECT_EQ(commands.secure_delete("never"), core::Answer::null());
  EXPECT_EQ(commands.secure_set("token", "a\"b\\c"), core::Answer::null());
  EXPECT_EQ(commands.secure_get("token"), core::Answer::json("\"a\\\"b\\\\c\""));
  EXPECT_EQ(commands.secure_set("token", "second"), core::Answer::null());
  EXPECT_EQ(commands.secure_get("token"), core::Answer::json("\"second\""));
  EXPECT_EQ(commands.secure_delete("token"), core::Answer::null());
  EXPECT_EQ(commands.secure_get("token"), core::Answer::null());
  EXPECT_EQ(commands.secure_get("bad key"), core::Answer::error("invalid key"));
  EXPECT_EQ(commands.secure_delete("bad key"), core::Answer::error("invalid key"));
  // The store waits, so its commands run on the blocking pool, never on the short-task pool.
  for (const core::CommandRow& row : command_rows(commands)) {
    if (row.name.starts_with("secure_")) {
      EXPECT_EQ(row.thread, core::CommandThread::blocking) << row.name;
    }
  }
}

// The offline key and session marker live in the same store; pages cannot reach them.
TEST_F(SecureStore, InternalEntriesAreOutOfReach) {
  ASSERT_TRUE(services::keyring_set(f.credentials, "docs-offline-key", "S2V5").ok());
  ASSERT_TRUE(services::keyring_set(f.credentials, "docs-offline-session", "m.1.s").ok());
  const int calls = f.credentials.calls();
  for (const std::string key :
       {"docs-offline-key", "docs-offline-session", "docs-offline-", "docs-offline-other"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(commands.secure_get(key), core::Answer::error("invalid key"));
    EXPECT_EQ(commands.secure_set(key, "x"), core::Answer::error("invalid key"));
    EXPECT_EQ(commands.secure_delete(key), core::Answer::error("invalid key"));
    // A bad value is still reported first.
    EXPECT_EQ(commands.secure_set(key, ""), core::Answer::error("invalid value"));
  }
  EXPECT_EQ(f.credentials.calls(), calls);
  EXPECT_EQ(f.credentials.entry("docs-offline-key"), "S2V5");
  EXPECT_EQ(f.credentials.entry("docs-offline-session"), "m.1.s");
  // Neighbours of the prefix are ordinary keys.
  EXPECT_EQ(commands.secure_set("docs-offline", "x"), core::Answer::null());
  EXPECT_EQ(commands.secure_set("Docs-offline-key", "x"), core::Answer::null());
  EXPECT_EQ(*services::keyring_get(f.credentials, "docs-offline-key"),
            std::optional<std::string>("S2V5"));
}

// A store that cannot answer is an error, never "no entry".
TEST_F(SecureStore, StoreFailuresAreErrors) {
  ASSERT_EQ(commands.secure_set("k", "v"), core::Answer::null());
  f.credentials.fail_with("The keyring is locked.");
  EXPECT_EQ(commands.secure_get("k"), core::Answer::error("The keyring is locked."));
  EXPECT_EQ(commands.secure_set("k", "w"), core::Answer::error("The keyring is locked."));
  EXPECT_EQ(commands.secure_delete("k"), core::Answer::error("The keyring is locked."));
  auto read = services::keyring_get(f.credentials, "k");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "The keyring is locked.");
  f.credentials.fail_with(std::nullopt);
  EXPECT_EQ(commands.secure_get("k"), core::Answer::json("\"v\""));
}

TEST(Keyring, StoreRulesWithoutThePageNamespace) {
  platform::fake::FakeCredentialStore store;
  EXPECT_EQ(services::keyring_set(store, "", "").error(), "invalid value");
  EXPECT_EQ(services::keyring_set(store, "", "v").error(), "invalid key");
  EXPECT_EQ(services::keyring_get(store, std::string(129, 'k')).error(), "invalid key");
  EXPECT_EQ(services::keyring_delete(store, "a b").error(), "invalid key");
  EXPECT_EQ(store.calls(), 0);
  EXPECT_TRUE(services::keyring_delete(store, "docs-offline-session").ok());
  EXPECT_EQ(*services::keyring_get(store, "docs-offline-session"), std::nullopt);
}

}  // namespace
}  // namespace qm::shell
