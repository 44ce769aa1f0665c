/*
 * Runs whole sync rounds against the fake service and checks what they leave behind: the outbox,
 * the next due time, the online and sign-in state, and the stored session marker. The usual path
 * is to queue an edit, call round() and then read the locked state, the recorded links and the
 * server's requests. Time comes from the fixture's clock, so back-off and grace are compared
 * exactly and nobody waits for them. Handles from lock() are kept in short scopes, so that none is
 * held when the next round needs the state.
 */
#include "offline/sync/sync_pass.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "offline/transfers/cloud_copies.h"
#include "services/sealed/session_marker.h"
#include "support/http_server.h"
#include "sync_fixture.h"
#include "util/encoding.h"

namespace qm::offline {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestRequest;
using testing::FakeLinks;
using testing::kCookie;
using testing::Service;
using testing::SyncFixture;

constexpr char kSessionEntry[] = "docs-offline-session";

TEST(SyncPass, DoesNothingBeforeItIsDue) {
  SyncFixture f;
  Service s;
  auto pass = f.pass(s);
  // One millisecond early is enough to skip the whole round: no request goes out, and `online`
  // stays unknown because no probe has run.
  f.offline->lock()->next_sync = f.clock.now() + 1ms;
  pass.round();
  EXPECT_TRUE(s.server.requests().empty());
  EXPECT_EQ(f.offline->lock()->online, Online::unknown);
}

TEST(SyncPass, UnreachableBackOffTable) {
  SyncFixture f;
  Service s;
  // A 500 on the health path counts as unreachable, although the server did answer.
  s.health = 500;
  auto pass = f.pass(s);
  // The wait doubles from 15s and is capped at 300s: the fifth is 240s, the sixth would be 480s
  // and is cut to 300s, and the seventh stays there.
  const std::chrono::milliseconds want[] = {15s, 30s, 60s, 120s, 240s, 300s, 300s};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    pass.round();
    auto locked = f.offline->lock();
    EXPECT_EQ(f.clock.until(locked->next_sync), want[i]) << i;
    EXPECT_EQ(locked->fail_count, i + 1);
    EXPECT_EQ(locked->online, Online::offline);
    // Moves the clock to exactly the due time. Any less and the next round would do nothing,
    // leaving the failure count where it was.
    f.clock.mono += want[i].count();
  }
  // Only the first pass changed anything the windows show.
  EXPECT_EQ(f.links.notified, 1);
  // One success clears the whole back-off: the count drops from 7 to 0 and the next round is due
  // after the normal 60s.
  s.health = 200;
  pass.round();
  auto locked = f.offline->lock();
  EXPECT_EQ(locked->fail_count, 0u);
  EXPECT_EQ(f.clock.until(locked->next_sync), 60s);
}

TEST(SyncPass, SignInTable) {
  struct Case {
    const char* name;
    bool cookie;
    std::vector<int> statuses;  // one pass each
    // nullopt means that no pass has learned the sign-in state, as after a lone 500.
    std::optional<bool> signed_in;
    // The sign-in page opens only when a signed-in state turns into a 401. So 200, 401, 401 opens
    // it once, and a 401 on the first pass does not open it.
    int signins;
    // Whether a grace deadline is held in the state and a marker in the store at the end; the two
    // must agree.
    bool marker;
  } cases[] = {
      {"no cookie: signed out", false, {200}, false, 0, false},
      {"200", true, {200}, true, 0, true},
      {"401 after 200: one sign-in", true, {200, 401, 401}, false, 1, false},
      {"401 first: none", true, {401}, false, 0, false},
      {"500 changes nothing", true, {500}, std::nullopt, 0, false},
      {"500 after 200 keeps the grace", true, {200, 500}, true, 0, true},
  };
  for (const Case& c : cases) {
    SyncFixture f;
    Service s;
    f.links.cookie = c.cookie ? std::optional<std::string>(kCookie) : std::nullopt;
    auto pass = f.pass(s);
    for (int st : c.statuses) {
      s.status = st;
      // Each round moves the due time into the future while the clock stands still, so without
      // this the second status would never be asked for.
      f.due();
      pass.round();
    }
    auto locked = f.offline->lock();
    EXPECT_EQ(locked->signed_in, c.signed_in) << c.name;
    EXPECT_EQ(f.links.signins, c.signins) << c.name;
    EXPECT_EQ(locked->grace_until.has_value(), c.marker) << c.name;
    const auto marker = f.store.entry(kSessionEntry);
    ASSERT_EQ(marker.has_value(), c.marker) << c.name;
    if (!c.marker) {
      // Being signed out puts the hours back to 24, even where an earlier 200 had set them to 2.
      // The lone 500 is left out, as it decides nothing.
      if (c.signed_in == false) {
        EXPECT_EQ(locked->grace_hours, 24u) << c.name;
      }
      continue;
    }
    // The service grants 2 hours, so the deadline is the start time plus 7,200,000 ms. The clock
    // does not move between rounds, which makes the sum exact, and a later 500 must not shift it.
    EXPECT_EQ(*locked->grace_until, testing::kStartMs + 2 * 3'600'000) << c.name;
    EXPECT_EQ(locked->grace_hours, 2u);
    // The stored marker has to verify with the state's own key and carry the same deadline as the
    // state, since a restart has only the marker to go by.
    const auto check = services::verify_session_marker(*f.offline->key(), *marker,
                                                       static_cast<std::int64_t>(f.clock.now_ms()));
    EXPECT_TRUE(check.valid) << c.name;
    EXPECT_EQ(check.until_ms, static_cast<std::int64_t>(*locked->grace_until)) << c.name;
    // The marker opens with the SHA-256 of the cookie header, 32 bytes written as 64 hex digits,
    // which ties the grace to that one session.
    EXPECT_EQ(marker->substr(0, 64), util::hex_lower(util::sha256(kCookie))) << c.name;
  }
}

TEST(SyncPass, NoCookieNoFlush) {
  SyncFixture f;
  Service s;
  f.edited("f", "10", "mine");
  // A signed-out round must leave the upload in the queue, neither sent nor dropped, so that it
  // can go out after the next sign-in.
  f.links.cookie.reset();
  auto pass = f.pass(s);
  pass.round();
  EXPECT_TRUE(s.server.requests("/wopi/files/f/contents").empty());
  EXPECT_EQ(f.offline->lock()->outbox.items.size(), 1u);
}

TEST(SyncPass, FlushSendsUploadsAndQueuedRequests) {
  SyncFixture f;
  Service s;
  f.edited("f", "10", "mine");
  // The empty last member means that the request has no answer yet. The round fills it in and
  // keeps the item, whereas a sent upload leaves the outbox.
  f.offline->lock()->outbox.items.emplace_back(
      AiItem{std::string(64, 'a'), "Plan.docx", R"({"q":"sum"})", 1, std::nullopt});
  auto pass = f.pass(s);
  pass.round();
  const auto puts = s.server.requests("/wopi/files/f/contents");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, "mine");
  auto locked = f.offline->lock();
  ASSERT_EQ(locked->outbox.items.size(), 1u);
  EXPECT_EQ(std::get<AiItem>(locked->outbox.items[0]).result, R"({"text":"done","__status":200})");
  // The index takes the version from the answer to the write, 10 raised to 11, so that the next
  // edit starts from what the service now holds.
  EXPECT_EQ(locked->outbox.cloud.at("f").version, "11");
  EXPECT_FALSE(locked->syncing);
  // An answered request no longer counts as waiting, so the text says all is synced although the
  // outbox still holds one item.
  EXPECT_EQ(sync_text(*locked), "All synced");
  EXPECT_EQ(f.clock.until(locked->next_sync), 60s);
  EXPECT_EQ(
      f.links.notices,
      std::vector<std::string>{"Quillmark Assistant|Your queued request for Plan.docx is ready."});
}

TEST(SyncPass, FailedAndConflictingFlushes) {
  {
    SyncFixture f;
    Service s;
    // The health probe still succeeds here; only the write fails.
    s.put_status = 500;
    f.edited("f", "10", "mine");
    auto pass = f.pass(s);
    pass.round();
    auto locked = f.offline->lock();
    EXPECT_EQ(locked->fail_count, 1u);
    // A failed flush adds to the same count as an unreachable service, but its first wait is 30s,
    // where the unreachable table starts at 15s.
    EXPECT_EQ(f.clock.until(locked->next_sync), 30s);
    EXPECT_EQ(locked->outbox.items.size(), 1u);
  }
  {
    SyncFixture f;
    Service s;
    f.edited("f", "9", "mine");  // the service moved on to 10
    auto pass = f.pass(s);
    pass.round();
    EXPECT_TRUE(s.server.requests("/wopi/files/f/contents").empty());
    EXPECT_EQ(f.links.conflicts, std::vector<std::string>{"f"});
    {
      auto locked = f.offline->lock();
      // A conflict is no failure: trying again sooner would not settle it, so the count stays 0
      // and the normal 60s applies.
      EXPECT_EQ(locked->fail_count, 0u);
      EXPECT_EQ(f.clock.until(locked->next_sync), 60s);
      EXPECT_TRUE(std::get<UploadItem>(locked->outbox.items.at(0)).conflict);
    }
    // Saved marked, and in this run a marked upload is not sent again (a restart clears the
    // mark: its question went with the run that asked it).
    const auto saved = parse_outbox(f.open_file(f.offline->outbox_path()));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::get<UploadItem>(saved->items.at(0)).conflict);
    f.due();
    pass.round();
    // The one request to open the file dates from the first round, so the second did not even
    // begin a write-back.
    EXPECT_EQ(s.server.requests("/v1/office/files/f/open").size(), 1u);
  }
}

TEST(SyncPass, AnUploadWhoseBaseVersionIsUnknownAsksInsteadOfOverwriting) {
  SyncFixture f;
  Service s;
  // The copy left the cache index (evicted while it was open), then the window saved it.
  ASSERT_TRUE(write_sealed_copy(f.slot, f.dir() / "cloud" / "f.qmcache", f.bytes("mine")).ok());
  queue_upload(*f.offline, "f", "f.docx");
  // With no index entry the base version is empty. wopi_write_back itself sends such an upload
  // without a version conflict, so the pass has to stop it before that call.
  ASSERT_EQ(std::get<UploadItem>(f.offline->lock()->outbox.items.at(0)).base_version, "");
  f.pass(s).round();
  EXPECT_TRUE(s.server.requests("/wopi/files/f/contents").empty());
  EXPECT_EQ(f.links.conflicts, std::vector<std::string>{"f"});
}

TEST(SyncPass, AConflictWithTheServiceHoldingTheseBytesCountsAsSent) {
  SyncFixture f;
  Service s;
  s.service_bytes = "mine";  // sent by a run that ended before it saved the queue
  f.edited("f", "9", "mine");
  f.pass(s).round();
  EXPECT_TRUE(f.links.conflicts.empty());
  EXPECT_TRUE(s.server.requests("/wopi/files/f/contents").empty());
  auto locked = f.offline->lock();
  EXPECT_TRUE(locked->outbox.items.empty());
  // Base 9 against version 10 looks like a conflict, but the service's bytes equal the local ones.
  // The item leaves the queue and the index moves to 10; with 9 left there, the next edit would
  // conflict for no reason.
  EXPECT_EQ(locked->outbox.cloud.at("f").version, "10");
}

TEST(SyncPass, ACopyThatCannotBeReadIsToldOnceNotRetriedForEver) {
  SyncFixture f;
  Service s;
  f.edited("f", "10", "mine");
  // Plain text in place of the sealed copy cannot be unsealed, so the upload has nothing to send.
  qm::testing::write_text(f.dir() / "cloud" / "f.qmcache", "spoilt");
  auto pass = f.pass(s);
  // Three due rounds must give one message: the first tells the person, and the others pass over
  // the item.
  for (int i = 0; i < 3; ++i) {
    f.due();
    pass.round();
  }
  EXPECT_EQ(f.links.unreadable, std::vector<std::string>{"f"});
  EXPECT_EQ(f.offline->lock()->outbox.items.size(), 1u);  // kept until the person chooses
}

// The contents POST is held until the test lets it go.
struct HeldService : Service {
  // Hides the mutex of the same name in Service, which guards the log. Waiting on this one
  // therefore does not hold up other requests.
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false;
  // Stays true once set, so the write-back of the second round goes through without waiting.
  bool release = false;
  void on_contents(const TestRequest&) override {
    std::unique_lock lock(mu);
    arrived = true;
    cv.notify_all();
    cv.wait(lock, [this] { return release; });
  }
};

TEST(SyncPass, AnEditQueuedDuringItsWriteBackStaysQueued) {
  SyncFixture f;
  HeldService s;
  f.edited("f", "10", "first");
  auto pass = f.pass(s);
  // The round blocks until the held request is let go, so it needs a thread of its own while this
  // one makes the newer edit.
  std::thread flush([&] { pass.round(); });
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.arrived; });
  }
  EXPECT_EQ(pass.text(), "Syncing\u2026");
  // The newer edit is written while the first one is on its way; it is not in the snapshot.
  f.clock.advance(1s);
  ASSERT_TRUE(write_sealed_copy(f.slot, f.dir() / "cloud" / "f.qmcache", f.bytes("second")).ok());
  // Would hang if the round kept the state locked during a transfer, because the round waits for
  // `release`, which is set only after this call.
  queue_upload(*f.offline, "f", "f.docx");
  {
    std::lock_guard lock(s.mu);
    s.release = true;
  }
  s.cv.notify_all();
  flush.join();
  {
    auto locked = f.offline->lock();
    ASSERT_EQ(locked->outbox.items.size(), 1u);
    // The first write took the service from 10 to 11, so the waiting item's base must follow. Left
    // at 10, the next round would take the app's own write for someone else's and report a
    // conflict.
    EXPECT_EQ(std::get<UploadItem>(locked->outbox.items[0]).base_version, "11");
    EXPECT_EQ(sync_text(*locked), "1 change waiting to sync");
  }
  s.arrived = false;
  f.due();
  { std::lock_guard lock(s.mu); }
  pass.round();
  const auto puts = s.server.requests("/wopi/files/f/contents");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].body, "second");
  EXPECT_TRUE(f.offline->lock()->outbox.items.empty());
}

// Records which documents were told to reload, to show that only a successful fetch does so.
struct Reloads final : CloudReloads {
  void reload_cloud_version(const std::string& id) override { ids.push_back(id); }
  std::vector<std::string> ids;
};

TEST(SyncPass, FetchingTheServiceCopyReplacesTheOfflineOne) {
  SyncFixture f;
  qm::testing::TestHttpServer s([](const TestRequest& r) {
    if (r.path() == "/v1/office/files/f/download") {
      return qm::testing::TestResponse{200, {{"x-wopi-itemversion", "12"}}, "theirs"};
    }
    return qm::testing::TestResponse{404};
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(s.port());
  f.edited("f", "10", "mine");
  // Moves time on, so that the index entry's time shows it was written by the fetch and not by the
  // caching in edited().
  f.clock.advance(5s);
  Reloads reloads;
  ASSERT_TRUE(fetch_cloud_copy(*f.offline, reloads, origin, kCookie, "f").ok());
  EXPECT_EQ(f.open_file(f.dir() / "cloud" / "f.qmcache"), "theirs");
  EXPECT_EQ(reloads.ids, std::vector<std::string>{"f"});
  {
    auto locked = f.offline->lock();
    // Taking the service's copy gives up the offline edit, so its queued upload must go too, or it
    // would later be sent from a copy that now holds the service's bytes.
    EXPECT_TRUE(locked->outbox.items.empty());
    EXPECT_EQ(locked->outbox.cloud.at("f"), (CloudEntry{"f.docx", "12", testing::kStartMs + 5000}));
  }
  // The server has no file "g": the error is returned and no reload is asked for, so the list
  // still holds only "f".
  EXPECT_EQ(fetch_cloud_copy(*f.offline, reloads, origin, kCookie, "g").error(),
            "download: HTTP 404");
  EXPECT_EQ(reloads.ids.size(), 1u);
}

// Two passes overlap (the worker's and a gate's): the one that decided later may write first.
// What the next start restores is the later decision: a sign-out is not undone by the marker of
// the sign-in before it, and a sign-in is not undone by the sign-out before it.
TEST(SyncPass, AnOlderMarkerWriteIsSkipped) {
  // One hour after the fixture's start time, so the marker has not run out when it is read back.
  const std::uint64_t until = testing::kStartMs + 3'600'000;
  struct Case {
    bool later_signed_in;  // what the later pass decided; the earlier one decided the other
    std::optional<std::uint64_t> restored;
  } cases[] = {{false, std::nullopt}, {true, until}};
  for (const Case& c : cases) {
    testing::OfflineFixture f;
    const auto key = f.start()->key();
    ASSERT_TRUE(key);
    const std::string marker = services::make_session_marker(*key, std::string_view(kCookie),
                                                             static_cast<std::int64_t>(until));
    const auto of = [&](bool signed_in) {
      return signed_in ? std::optional<std::string>(marker) : std::nullopt;
    };
    MarkerStore markers(f.store);
    // The number is the order of the decisions, not of the writes: decision 2 arrives first, and
    // decision 1, arriving after it, must leave the store alone.
    markers.apply({2, of(c.later_signed_in)});
    markers.apply({1, of(!c.later_signed_in)});
    EXPECT_EQ(f.store.entry(kSessionEntry), of(c.later_signed_in));
    // Starting again on the same store plays a restart, which has to restore the grace from the
    // marker alone.
    EXPECT_EQ(f.start()->lock()->grace_until, c.restored) << c.later_signed_in;
  }
}

TEST(SyncPass, SyncTextTable) {
  OfflineFields fields;
  EXPECT_EQ(sync_text(fields), "All synced");
  // An upload marked as a conflict still counts as waiting, since it has not been sent.
  fields.outbox.items.emplace_back(UploadItem{"f", "n", "", 1, true});
  EXPECT_EQ(sync_text(fields), "1 change waiting to sync");
  fields.outbox.items.emplace_back(AiItem{"a", "d", "{}", 1, std::nullopt});
  fields.outbox.items.emplace_back(AiItem{"b", "d", "{}", 1, std::nullopt});
  // This request already has a result and is not counted: one upload and two unanswered requests
  // make 3, out of four items.
  fields.outbox.items.emplace_back(AiItem{"c", "d", "{}", 1, "{}"});
  EXPECT_EQ(sync_text(fields), "3 changes waiting to sync");
  // Syncing goes before the count: the three waiting changes are still there, but the text no
  // longer names them.
  fields.syncing = true;
  EXPECT_EQ(sync_text(fields), "Syncing\u2026");
}

TEST(SyncPass, DueNowAndTextBeforeTheState) {
  OfflineSlot empty;
  FakeLinks links;
  platform::fake::FakeCredentialStore store;
  MarkerStore markers(store);
  // The slot holds no offline state yet. Each call has to cope with that: text() falls back to
  // "All synced" and the windows are not notified.
  SyncPass pass(empty, links, markers, "http://127.0.0.1:9");
  pass.due_now();
  pass.round();
  EXPECT_EQ(pass.text(), "All synced");
  EXPECT_EQ(links.notified, 0);
}

}  // namespace
}  // namespace qm::offline
