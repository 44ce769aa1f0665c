/*
 * Sends the secure-storage commands through the command registry to the real secret service, as a
 * page would. The registry hands the work to the worker pool, and the answer comes back through a
 * promise on which the test's thread waits. The tests cover a page's own entries, the entries
 * reserved for the offline part, and a session with no secret service. The last has a suite name
 * of its own because it needs a different session from the others.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/commands/registry.h"
#include "platform/gtk/secrets/credential_store.h"
#include "services/secure_store/keyring.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/commands/command_table.h"
#include "shell_session.h"
#include "support/answer_sink.h"

namespace qm::shell {
namespace {

// UI work at once, tasks on the pool's task threads, as the program runs them.
class PoolExecutor : public core::Executor {
 public:
  explicit PoolExecutor(util::WorkerPool& pool) : pool_(pool) {}
  // UI work runs on whichever thread asks for it, so no event loop has to turn while page_call()
  // blocks.
  void run_on_ui(std::function<void()> fn) override { fn(); }
  void spawn_task(std::function<void()> fn) override { pool_.spawn(std::move(fn)); }
  void spawn_blocking(std::function<void()> fn) override { pool_.spawn_blocking(std::move(fn)); }

 private:
  util::WorkerPool& pool_;
};

class ShellKeyringFixture : public ::testing::Test {
 protected:
  // One call as a page in the main window makes it: through the command registry, on the blocking
  // pool.
  core::Answer page_call(const std::string& command, const std::string& args) {
    // The resolver refers to this local promise, so the function must not return before the answer
    // is in; get() at the end blocks until it is.
    std::promise<core::Answer> answer;
    core::Invocation call;
    call.command = command;
    call.caller = shell.main_caller();
    call.payload = args;
    call.resolver =
        qm::testing::resolver_to([&answer](core::Answer a) { answer.set_value(std::move(a)); });
    EXPECT_TRUE(registry.invoke_handler(call));
    // A promise keeps its value, so taking the future after the call loses nothing if the answer
    // came first.
    auto got = answer.get_future();
    EXPECT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return got.get();
  }

  platform::gtk::SecretCredentialStore store{testing::program_identity().id};
  // Declaration order matters: the shell takes the store, commands takes the shell's app, the
  // executor takes its pool, and the registry needs both executor and commands.
  testing::ShellOver shell{{.credentials = &store}};
  AppShellCommands commands{shell.app};
  PoolExecutor executor{shell.pool};
  core::CommandRegistry registry = [this] {
    core::CommandRegistry r(executor);
    EXPECT_TRUE(r.add(command_rows(commands)));
    return r;
  }();
};

using ShellKeyring = ShellKeyringFixture;
using ShellKeyringAbsent = ShellKeyringFixture;

TEST_F(ShellKeyring, PageEntriesRoundTripThroughTheKeyring) {
  // Null means no entry. The test expects to start without one and deletes its own before the end.
  EXPECT_EQ(page_call("secure_get", R"({"key":"page:token"})"), core::Answer::null());
  EXPECT_EQ(page_call("secure_set", R"({"key":"page:token","value":"s3cr3t!"})"),
            core::Answer::null());
  // A stored value comes back as JSON text, quotes included.
  EXPECT_EQ(page_call("secure_get", R"({"key":"page:token"})"), core::Answer::json("\"s3cr3t!\""));
  // Another handle on the keyring sees the same entry.
  EXPECT_EQ(
      platform::gtk::SecretCredentialStore(testing::program_identity().id).get("page:token").value,
      "s3cr3t!");
  EXPECT_EQ(page_call("secure_set", R"({"key":"page:token","value":"second"})"),
            core::Answer::null());
  EXPECT_EQ(commands.secure_get("page:token"), core::Answer::json("\"second\""));
  EXPECT_EQ(page_call("secure_delete", R"({"key":"page:token"})"), core::Answer::null());
  EXPECT_EQ(page_call("secure_get", R"({"key":"page:token"})"), core::Answer::null());
  // Deleting an entry that is already gone also answers null.
  EXPECT_EQ(page_call("secure_delete", R"({"key":"page:token"})"), core::Answer::null());
  // The key is the one accepted above, so the refusal is for the value, which contains a space.
  EXPECT_EQ(page_call("secure_set", R"({"key":"page:token","value":"a b"})"),
            core::Answer::error("invalid value"));
}

TEST_F(ShellKeyring, OfflineEntriesStayOutOfThePagesReach) {
  // Written through the service itself, which accepts the names that the page commands below
  // refuse.
  ASSERT_TRUE(services::keyring_set(store, "docs-offline-key", "AAAA").ok());
  ASSERT_TRUE(services::keyring_set(store, "docs-offline-session", "m.1.sig").ok());
  EXPECT_EQ(page_call("secure_get", R"({"key":"docs-offline-key"})"),
            core::Answer::error("invalid key"));
  EXPECT_EQ(page_call("secure_set", R"({"key":"docs-offline-key","value":"BBBB"})"),
            core::Answer::error("invalid key"));
  EXPECT_EQ(page_call("secure_delete", R"({"key":"docs-offline-session"})"),
            core::Answer::error("invalid key"));
  // Both entries still hold their first values, so the refused set and delete changed nothing.
  EXPECT_EQ(*services::keyring_get(store, "docs-offline-key"), std::optional<std::string>("AAAA"));
  EXPECT_EQ(*services::keyring_get(store, "docs-offline-session"),
            std::optional<std::string>("m.1.sig"));
  // The app's own start page in the main window is no service page.
  core::Invocation call;
  std::promise<core::Answer> answer;
  call.command = "secure_get";
  // The labels are the main window's and only the address differs from main_caller(), so it is the
  // address that gets the call refused.
  call.caller = core::Caller{"main", "main", "qmapp://localhost/index.html"};
  call.payload = R"({"key":"page:token"})";
  call.resolver =
      qm::testing::resolver_to([&answer](core::Answer a) { answer.set_value(std::move(a)); });
  registry.invoke_handler(call);
  EXPECT_EQ(answer.get_future().get(), core::Answer::error("forbidden"));
}

// No secret service on the bus: every command fails with the store's text, none answers null.
TEST_F(ShellKeyringAbsent, ErrorsAreNeverNoEntry) {
  for (const auto& [command, args] :
       {std::pair{"secure_get", R"({"key":"page:token"})"},
        std::pair{"secure_set", R"({"key":"page:token","value":"v"})"},
        std::pair{"secure_delete", R"({"key":"page:token"})"}}) {
    const core::Answer a = page_call(command, args);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_FALSE(a.text.empty()) << command;
  }
}

}  // namespace
}  // namespace qm::shell
