/*
 * Runs the whole offline program over fake facilities: its background worker, its sealed queue on
 * disk and the text it shows about syncing. A test first prepares the credential store and the
 * data folder, then makes and starts the program, because the start reads both. The worker repeats
 * its pass every few milliseconds and posts events and notices to the window loop, so they appear
 * only when the test runs that loop. Tests stop the program before they drain the loop for the
 * last time, so nothing is added after it.
 */
#include "offline/offline_program.h"

#include <gtest/gtest.h>

#include <thread>

#include "config/app_context.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "support/fake_cookie_store.h"
#include "support/offline_fixture.h"
#include "support/run_until.h"
#include "util/worker_pool.h"

namespace qm::offline {
namespace {

using namespace std::chrono_literals;

// Only a plain positive number of milliseconds counts; otherwise the defaults of 3000 and 60000
// stay. Each value is judged alone: " 5" is refused for its leading space while the "7" beside it
// gives 7 ms.
TEST(OfflineProgram, TimesFromTheEnvironment) {
  struct Case {
    const char* pass;
    const char* retry;
    std::chrono::milliseconds want_pass, want_retry;
  } cases[] = {
      {nullptr, nullptr, 3000ms, 60000ms},
      {"250", "1000", 250ms, 1000ms},
      {"0", "-5", 3000ms, 60000ms},
      {"12x", "", 3000ms, 60000ms},
      {" 5", "7", 3000ms, 7ms},
  };
  for (const Case& c : cases) {
    const OfflineTimes t = offline_times_from(c.pass, c.retry);
    EXPECT_EQ(t.pass_every, c.want_pass) << (c.pass ? c.pass : "none");
    EXPECT_EQ(t.sync.after_reachable, c.want_retry) << (c.retry ? c.retry : "none");
  }
}

// Keeps each sync text in the order it was told; the last one is what a window would show.
struct Events final : OfflineEvents {
  void offline_changed_main(const std::string& text) override { texts.push_back(text); }
  void open_signin_main() override {}
  void reload_cloud_version_main(const std::filesystem::path&) override {}
  std::vector<std::string> texts;
};

// Every wait here has the same generous bound.
template <typename F>
bool eventually(F cond) {
  return qm::testing::run_until(cond, 20s);
}

// The program over fake facilities, with its data folder in a temporary folder.
struct ProgramFixture {
  // Separate from the constructor so that a test can fill the store and the folder first. The
  // caller must destroy the program before this fixture, whose members it refers to.
  std::unique_ptr<OfflineProgram> make() {
    // Passes run every 5 ms here, so a short sleep spans several; the retry time keeps its
    // default.
    auto program = std::make_unique<OfflineProgram>(
        OfflineProgramLinks{.app = app,
                            .notices = notices,
                            .data_dir = data.path(),
                            .service_origin = "http://127.0.0.1:9",
                            .times = offline_times_from("5", nullptr),
                            .cookies = std::make_shared<qm::testing::FakeCookieStore>()});
    // Subscribed before the start, so that the first text is not missed.
    program->subscribe(events);
    return program;
  }
  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  qm::testing::TempDir data;
  Events events;
  services::Notices notices;
};

// The store is locked when the program starts: the state is published without a key, and the
// worker reads the key again until the store answers; then the old queue is back.
TEST(OfflineProgram, TheWorkerWaitsForALockedStoreInsteadOfMakingAKey) {
  ProgramFixture p;
  auto& f = p.f;
  auto& data = p.data;
  auto& events = p.events;
  services::OfflineKey key;
  key.fill(4);
  const std::string key_text = services::offline_key_text(key);
  ASSERT_TRUE(f.credentials.set("docs-offline-key", key_text).ok());
  Outbox old;
  old.items.emplace_back(UploadItem{"f", "n.docx", "1", 5, false});
  // A queue from an earlier run, sealed with the stored key and put where the program looks for
  // it.
  const std::string json = outbox_json(old);
  {
    auto blob = services::seal(key, util::as_bytes(json));
    ASSERT_TRUE(blob);
    qm::testing::write_text(data.path() / "offline" / "outbox.bin",
                            std::string(blob->begin(), blob->end()));
  }
  f.credentials.fail_with("locked");

  auto made = p.make();
  OfflineProgram& program = *made;
  program.start_offline(p.app);
  ASSERT_TRUE(eventually([&] { return program.registered(); }));
  // Time for about ten passes, none of which may make a key while the store is failing.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(program.offline_key(), std::nullopt);
  // Without a key, writing is refused rather than done unsealed.
  EXPECT_EQ(
      program.copies().write_sealed_copy(data.path() / "x.qmcache", util::as_bytes("x")).error(),
      "not ready");

  f.credentials.fail_with(std::nullopt);
  ASSERT_TRUE(eventually([&] { return program.offline_key().has_value(); }));
  EXPECT_EQ(program.offline_key(), key);
  // The entry is unchanged: a new key in its place would have made the old queue unreadable for
  // good.
  EXPECT_EQ(f.credentials.entry("docs-offline-key"), key_text);
  EXPECT_EQ(program.offline_sync_text(), "1 change waiting to sync");
  program.stop();
  f.window_side.loop.run_pending();
  ASSERT_FALSE(events.texts.empty());
  EXPECT_EQ(events.texts.back(), "1 change waiting to sync");
}

// A queue sealed with another key, or spoilt: the start keeps it aside and says so once.
TEST(OfflineProgram, AnUnreadableQueueIsSaidOnce) {
  ProgramFixture p;
  auto& f = p.f;
  services::OfflineKey key;
  key.fill(4);
  ASSERT_TRUE(f.credentials.set("docs-offline-key", services::offline_key_text(key)).ok());
  // Not a sealed file at all, so it fails to open even with the right key.
  qm::testing::write_text(p.data.path() / "offline" / "outbox.bin", "spoilt");
  auto made = p.make();
  OfflineProgram& program = *made;
  program.start_offline(p.app);
  // The notice is posted to the window loop, so the loop has to run inside the condition or the
  // wait would never end.
  ASSERT_TRUE(eventually([&] {
    f.window_side.loop.run_pending();
    return !f.notifications.notices().empty();
  }));
  // Several passes later, still one.
  ASSERT_TRUE(eventually([&] { return program.offline_sync_text() == "All synced"; }));
  std::this_thread::sleep_for(50ms);
  program.stop();
  f.window_side.loop.run_pending();
  ASSERT_EQ(f.notifications.notices().size(), 1u);
  EXPECT_EQ(f.notifications.notices()[0].title, "Quillmark Documents");
  std::size_t aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(p.data.path() / "offline")) {
    if (e.path().filename().string().starts_with("outbox.bin.unreadable-")) {
      ++aside;
      // The file is moved aside with its bytes intact, not deleted or rewritten.
      EXPECT_EQ(qm::testing::read_file(e.path()), "spoilt");
    }
  }
  EXPECT_EQ(aside, 1u);
}

// Saves that document pages hold while the service is silent count with the queue: the tray and
// the windows read them in the sync text and the session's pending count.
TEST(OfflineProgram, SavesThePagesHoldAreChangesWaitingToSync) {
  ProgramFixture p;
  auto made = p.make();
  OfflineProgram& program = *made;
  program.start_offline(p.app);
  ASSERT_TRUE(eventually([&] { return program.registered(); }));
  // Reports a number of held saves and returns the last text the windows were told, or an empty
  // string if there was none.
  const auto told = [&](std::size_t count) {
    program.set_waiting_saves(count);
    p.f.window_side.loop.run_pending();
    return p.events.texts.empty() ? std::string() : p.events.texts.back();
  };
  // The queue itself is empty here, so the number comes from the pages alone. One reads "1
  // change", and zero goes back to "All synced".
  EXPECT_EQ(told(2), "2 changes waiting to sync");
  EXPECT_EQ(program.offline_sync_text(), "2 changes waiting to sync");
  EXPECT_NE(program.offline_session_json().find(R"("pending":2,)"), std::string::npos)
      << program.offline_session_json();
  EXPECT_EQ(told(1), "1 change waiting to sync");
  EXPECT_EQ(told(0), "All synced");
  program.stop();
}

}  // namespace
}  // namespace qm::offline
