/*
 * Tests the secure store at two levels over a fake credential store that counts its calls, holds
 * entries and can be told to fail. The page commands check key and value, go through to the store
 * and turn the result into an answer with JSON text, null or an error. The keyring functions below
 * them have checks of their own but accept the application's own entries. The call count is what
 * proves that a refused request stopped before the store.
 */
#include <gtest/gtest.h>

#include "shell/commands/command_table.h"

#include "services/secure_store/keyring.h"
#include "shell/commands/app_shell_commands.h"
#include "shell_fixture.h"
#include "support/secure_store_cases.h"

namespace qm::shell {
namespace {

class SecureStore : public testing::ShellFixture {
 protected:
  AppShellCommands commands{app};
};

// The page commands apply the rules' table before the store: a refused call never reaches it, an
// accepted one does, and the application's own entries stay as they were.
TEST_F(SecureStore, CommandsApplyTheRulesBeforeTheStore) {
  // Two entries of the application, written through the keyring and compared again after all rows
  // have run.
  ASSERT_TRUE(services::keyring_set(f.credentials, "docs-offline-key", "S2V5").ok());
  ASSERT_TRUE(services::keyring_set(f.credentials, "docs-offline-session", "m.1.s").ok());
  using Op = services::PageStoreOp;
  for (const auto& c : qm::testing::secure_store_cases()) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + c.key.substr(0, 20) + " = " +
                 c.value.substr(0, 20));
    // Taken anew for each row, so the comparison tells whether this one call reached the store.
    const int calls = f.credentials.calls();
    const core::Answer answer = c.op == Op::get   ? commands.secure_get(c.key)
                                : c.op == Op::set ? commands.secure_set(c.key, c.value)
                                                  : commands.secure_delete(c.key);
    if (c.error) {
      EXPECT_EQ(answer, core::Answer::error(*c.error));
      EXPECT_EQ(f.credentials.calls(), calls);
    } else {
      EXPECT_TRUE(answer.ok);
      // Asks for at least one more call, not exactly one, so a command may use the store more than
      // once.
      EXPECT_GT(f.credentials.calls(), calls);
      if (c.op == Op::set) {
        EXPECT_EQ(f.credentials.entry(c.key), c.value);
      }
    }
  }
  EXPECT_EQ(f.credentials.entry("docs-offline-key"), "S2V5");
  EXPECT_EQ(f.credentials.entry("docs-offline-session"), "m.1.s");
}

TEST_F(SecureStore, RoundTripAndMissingEntries) {
  // A missing entry is no error: reading it and deleting it both answer null.
  EXPECT_EQ(commands.secure_get("never"), core::Answer::null());
  EXPECT_EQ(commands.secure_delete("never"), core::Answer::null());
  EXPECT_EQ(commands.secure_set("token", "a\"b\\c"), core::Answer::null());
  // The value comes back as a JSON string, so its quote and backslash are escaped in the answer.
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

// A store that cannot answer is an error, never "no entry".
TEST_F(SecureStore, StoreFailuresAreErrors) {
  // Written while the store works, so that the failing read below has an entry it could have
  // returned.
  ASSERT_EQ(commands.secure_set("k", "v"), core::Answer::null());
  f.credentials.fail_with("The keyring is locked.");
  EXPECT_EQ(commands.secure_get("k"), core::Answer::error("The keyring is locked."));
  EXPECT_EQ(commands.secure_set("k", "w"), core::Answer::error("The keyring is locked."));
  EXPECT_EQ(commands.secure_delete("k"), core::Answer::error("The keyring is locked."));
  auto read = services::keyring_get(f.credentials, "k");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "The keyring is locked.");
  f.credentials.fail_with(std::nullopt);
  // Still "v": neither the failed set of "w" nor the failed delete touched the entry.
  EXPECT_EQ(commands.secure_get("k"), core::Answer::json("\"v\""));
}

TEST(Keyring, StoreRulesWithoutThePageNamespace) {
  platform::fake::FakeCredentialStore store;
  // With both empty the error names the value, so the value is checked before the key.
  EXPECT_EQ(services::keyring_set(store, "", "").error(), "invalid value");
  EXPECT_EQ(services::keyring_set(store, "", "v").error(), "invalid key");
  EXPECT_EQ(services::keyring_get(store, std::string(129, 'k')).error(), "invalid key");
  EXPECT_EQ(services::keyring_delete(store, "a b").error(), "invalid key");
  // The four refused calls, for an empty value, an empty key, 129 characters and a space, were
  // stopped before the store.
  EXPECT_EQ(store.calls(), 0);
  EXPECT_TRUE(services::keyring_delete(store, "docs-offline-session").ok());
  // The star unwraps the result, which is a success; the optional inside it is empty because there
  // is no entry.
  EXPECT_EQ(*services::keyring_get(store, "docs-offline-session"), std::nullopt);
}

}  // namespace
}  // namespace qm::shell
