/*
 * Checks that the browser's history on disk depends on a key kept in the desktop's secret service,
 * using the real credential store and fakes for the other facilities. The fixture starts the
 * offline program and waits until it has registered; a browser record then gets its key through
 * the record host. Three suites share the fixture but expect different sessions: the first makes
 * the key and notes it in a file, the second needs that note, the same keyring and the written
 * history, and the third needs a session with no secret service.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "browser/model/browser.h"
#include "browser/record_env.h"
#include "browser/storage/browser_files.h"
#include "browser/storage/persistence.h"
#include "browser/storage/record_json.h"
#include "config/app_context.h"
#include "config/app_folders.h"
#include "core/app.h"
#include "offline/offline_program.h"
#include "platform/fake/fake_facilities.h"
#include "platform/gtk/secrets/credential_store.h"
#include "services/notices/notices.h"
#include "services/secure_store/keyring.h"
#include "support/fake_persist_clock.h"
#include "support/run_until.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::browser {
namespace {

// Written by the first suite and compared by the second, so both runs must use the same values.
const std::vector<Visit> kFirstRun{{"https://a.test/", "A", 1, 1}, {"https://b.test/", "B", 2, 3}};

// The program's facilities with the real credential store and the session's own folders.
class KeyringSession : public ::testing::Test {
 protected:
  // The body runs once all members are built. It starts the offline part and allows it up to 60
  // seconds to register before a test looks at the key.
  KeyringSession() {
    runtime.start_offline(app);
    EXPECT_TRUE(
        qm::testing::run_until([&] { return runtime.registered(); }, std::chrono::seconds(60)));
  }

  // The browser's folder under the session's data folder, as the program finds it.
  BrowserEnv env() { return record_env(host, browser_dir(config::app_folders()), ""); }

  // The persistence thread's body for `ms` of its time.
  static void persist(Browser& b, std::int64_t ms) {
    qm::testing::FakePersistClock clock(ms);
    run_persistence(b, clock);
  }

  static std::filesystem::path first_key_note() {
    // QM_SESSION_ROOT must be set. The note lies outside the keyring, so a later run can compare
    // the key it finds with the one made first.
    return std::filesystem::path(std::getenv("QM_SESSION_ROOT")) / "first-run-key";
  }

  // The members from here on are built top to bottom and draw on earlier ones: platform on store
  // and f, app on platform, runtime on app, host on runtime. Keep them in this order.
  platform::gtk::SecretCredentialStore store{config::app_config().identifier};
  platform::fake::Facilities f;
  platform::Platform platform{f.platform.loop,
                              f.platform.windows,
                              f.platform.web,
                              f.platform.dialogs,
                              f.platform.clipboard,
                              f.platform.opener,
                              store,
                              f.platform.notifications,
                              f.platform.autostart,
                              f.platform.single_instance,
                              f.platform.deep_links,
                              f.platform.trays,
                              f.platform.shortcuts,
                              f.platform.user_folders};
  const config::AppContext context{{}, config::builtin_assets()};
  util::WorkerPool pool;
  core::App app{platform, context, pool};
  services::Notices notices;
  offline::OfflineProgram runtime{{.app = app,
                                   .notices = notices,
                                   .data_dir = config::app_folders()->data,
                                   .service_origin = "https://127.0.0.1:9"}};
  // The record's key is the session's.
  struct KeyHost final : RecordHost {
    // Only offline_key() does any work here; the calls meant for the shell are empty.
    explicit KeyHost(offline::OfflineProgram& runtime) : runtime(runtime) {}
    void push_chrome_state(Browser&, const std::string&) override {}
    void reload_tab(Browser&, const std::string&) override {}
    void save_session(Browser&) override {}
    std::optional<util::AesKey> offline_key() override { return runtime.offline_key(); }
    offline::OfflineProgram& runtime;
  } host{runtime};
};

using BrowserKeyringFirst = KeyringSession;
using BrowserKeyringSecond = KeyringSession;
using BrowserKeyringAbsent = KeyringSession;

TEST_F(BrowserKeyringFirst, MakesTheKeyAndWritesTheHistory) {
  ASSERT_TRUE(runtime.offline_key());
  const auto entry = services::keyring_get(store, "docs-offline-key");
  // The outer value says whether the keyring answered, the inner one whether the entry exists.
  ASSERT_TRUE(entry.ok() && entry->has_value());
  std::ofstream(first_key_note()) << **entry;

  Browser b(env());
  *b.history.lock() = kFirstRun;
  b.history_dirty = true;
  persist(b, 3000);
  EXPECT_TRUE(std::filesystem::exists(b.env.dir / kHistoryFile));
}

TEST_F(BrowserKeyringSecond, ReusesTheKeyAndReadsTheHistory) {
  ASSERT_TRUE(runtime.offline_key());
  const auto entry = services::keyring_get(store, "docs-offline-key");
  ASSERT_TRUE(entry.ok() && entry->has_value());
  EXPECT_EQ(**entry, qm::testing::read_file(first_key_note()));

  Browser b(env());
  // Even with a time of 0 the loop has to load the file, open it with the reused key and fill in
  // both visits.
  persist(b, 0);
  EXPECT_TRUE(b.history_loaded);
  EXPECT_EQ(b.history.copy(), kFirstRun);
}

// No secret service in the session: no key, so the stored history is neither read nor replaced.
TEST_F(BrowserKeyringAbsent, NoKeyLeavesTheHistoryFileAlone) {
  EXPECT_EQ(runtime.offline_key(), std::nullopt);
  const std::string stored = "QMS1 sealed with a key this session cannot reach";
  Browser b(env());
  write_state_file(b.env.dir, kHistoryFile, stored);
  b.history.lock()->push_back({"https://c.test/", "C", 3, 1});
  b.history_dirty = true;
  // This is twenty times the 3000 that is enough for a write in the first suite, so an unchanged
  // file means the write was held back and not merely pending.
  persist(b, 60'000);
  EXPECT_FALSE(b.history_loaded);
  EXPECT_EQ(qm::testing::read_file(b.env.dir / kHistoryFile), stored);
  // The visit that could not be saved stays in memory.
  EXPECT_EQ(b.history.lock()->size(), 1u);
}

}  // namespace
}  // namespace qm::browser
