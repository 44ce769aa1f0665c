#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "browser/browser_service.h"
#include "docs/docs_service.h"
#include "engine/engine_service.h"
#include "offline/offline_service.h"
#include "platform/gtk/credential_store_secret.h"
#include "shell/app_shell_commands.h"
#include "shell/dispatcher.h"
#include "shell/keyring.h"
#include "shell_session.h"

namespace qm::shell {
namespace {

// UI work at once, tasks on the pool's task threads, as the program runs them.
class PoolExecutor : public Executor {
 public:
  explicit PoolExecutor(util::WorkerPool& pool) : pool_(pool) {}
  void run_on_ui(std::function<void()> fn) override { fn(); }
  void spawn_task(std::function<void()> fn) override { pool_.spawn(std::move(fn)); }

 private:
  util::WorkerPool& pool_;
};

class Promised : public Responder {
 public:
  explicit Promised(std::promise<Answer>& p) : p_(p) {}
  void resolve(std::string json) override { p_.set_value(Answer::json(std::move(json))); }
  void reject(std::string error) override { p_.set_value(Answer::error(std::move(error))); }

 private:
  std::promise<Answer>& p_;
};

class ShellKeyringFixture : public ::testing::Test {
 protected:
  // One call as a page in the main window makes it: through the dispatcher, as a task.
  Answer page_call(const std::string& command, const std::string& args) {
    std::promise<Answer> answer;
    Invocation call;
    call.command = command;
    call.caller = shell.main_caller();
    call.payload = args;
    call.resolver = Resolver(std::make_unique<Promised>(answer));
    EXPECT_TRUE(dispatcher.invoke_handler(call));
    auto got = answer.get_future();
    EXPECT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return got.get();
  }

  platform::gtk::SecretCredentialStore store;
  testing::ShellOver shell{{.credentials = &store}};
  AppShellCommands commands{shell.app};
  browser::UnavailableBrowserCommands browser;
  docs::UnavailableDocsCommands docs;
  offline::UnavailableOfflineCommands offline;
  engine::UnavailableEngineCommands engine;
  PoolExecutor executor{shell.pool};
  Dispatcher dispatcher{executor, CommandServices{commands, browser, docs, offline, engine}};
};

using ShellKeyring = ShellKeyringFixture;
using ShellKeyringAbsent = ShellKeyringFixture;

TEST_F(ShellKeyring, PageEntriesRoundTripThroughTheKeyring) {
  EXPECT_EQ(page_call("secure_get", R"({"key":"page:token"})"), Answer::null());
  EXPECT_EQ(page_call("secure_set", R"({"key":"page:token","value":"s3cr3t!"})"), Answer::null());
  EXPECT_EQ(page_call("secure_get", R"({"key":"page:token"})"), Answer::json("\"s3cr3t!\""));
  // Another handle on the keyring sees the same entry.
  EXPECT_EQ(platform::gtk::SecretCredentialStore().get("page:token").value, "s3cr3t!");
  EXPECT_EQ(page_call("secure_set", R"({"key":"page:token","value":"second"})"), Answer::null());
  EXPECT_EQ(commands.secure_get("page:token"), Answer::json("\"second\""));
  EXPECT_EQ(page_call("secure_delete", R"({"key":"page:token"})"), Answer::null());
  EXPECT_EQ(page_call("secure_get", R"({"key":"page:token"})"), Answer::null());
  EXPECT_EQ(page_call("secure_delete", R"({"key":"page:token"})"), Answer::null());
  EXPECT_EQ(page_call("secure_set", R"({"key":"page:token","value":"a b"})"),
            Answer::error("invalid value"));
}

TEST_F(ShellKeyring, OfflineEntriesStayOutOfThePagesReach) {
  ASSERT_TRUE(keyring_set(store, "docs-offline-key", "AAAA").ok());
  ASSERT_TRUE(keyring_set(store, "docs-offline-session", "m.1.sig").ok());
  EXPECT_EQ(page_call("secure_get", R"({"key":"docs-offline-key"})"), Answer::error("invalid key"));
  EXPECT_EQ(page_call("secure_set", R"({"key":"docs-offline-key","value":"BBBB"})"),
            Answer::error("invalid key"));
  EXPECT_EQ(page_call("secure_delete", R"({"key":"docs-offline-session"})"),
            Answer::error("invalid key"));
  EXPECT_EQ(*keyring_get(store, "docs-offline-key"), std::optional<std::string>("AAAA"));
  EXPECT_EQ(*keyring_get(store, "docs-offline-session"), std::optional<std::string>("m.1.sig"));
  // The app's own start page in the main window is no service page.
  Invocation call;
  std::promise<Answer> answer;
  call.command = "secure_get";
  call.caller = Caller{"main", "main", "qmapp://localhost/index.html"};
  call.payload = R"({"key":"page:token"})";
  call.resolver = Resolver(std::make_unique<Promised>(answer));
  dispatcher.invoke_handler(call);
  EXPECT_EQ(answer.get_future().get(), Answer::error("forbidden"));
}

// No secret service on the bus: every command fails with the store's text, none answers null.
TEST_F(ShellKeyringAbsent, ErrorsAreNeverNoEntry) {
  for (const auto& [command, args] :
       {std::pair{"secure_get", R"({"key":"page:token"})"},
        std::pair{"secure_set", R"({"key":"page:token","value":"v"})"},
        std::pair{"secure_delete", R"({"key":"page:token"})"}}) {
    const Answer a = page_call(command, args);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_FALSE(a.text.empty()) << command;
  }
}

}  // namespace
}  // namespace qm::shell
