// What the offline state answers document pages: the session object, the assistant queue and the
// copy of the session cookie into other web views.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "offline/answers/ai_queue.h"
#include "offline/answers/session_cookie.h"
#include "offline/answers/session_json.h"
#include "support/fake_cookie_store.h"
#include "support/offline_fixture.h"
#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::offline {
namespace {

using namespace std::chrono_literals;
using testing::kStartMs;
using testing::OfflineFixture;

TEST(SessionJson, TheSevenMembersAsTheStateStands) {
  OfflineFixture f;
  // Before start() the slot has no state to report, and the answer shrinks to two null members
  // instead of failing.
  EXPECT_EQ(offline_session_json(f.slot), R"({"online":null,"signed_in":null})");
  f.start();
  // `open_ai` items still wait for a result and `answered_ai` items have one; the split matters
  // because only the former count as pending.
  struct Case {
    const char* what;
    Online online;
    std::optional<bool> signed_in;
    std::optional<std::uint64_t> grace_until;
    bool syncing;
    int uploads, open_ai, answered_ai;
    const char* want;
  };
  // "grace ahead" has 1 upload and 2 open requests, so pending is 3; the answered one is left out.
  // Its grace ends 60,000 ms after the clock's 1700000000000. In "grace over" the end equals the
  // present moment, which already counts as past and gives null, and a running sync replaces the
  // count in sync_text.
  const Case cases[] = {
      {"fresh", Online::unknown, std::nullopt, std::nullopt, false, 0, 0, 0,
       R"({"online":null,"signed_in":null,"offline_grace_until":null,"offline_grace_hours":24,)"
       R"("pending":0,"syncing":false,"sync_text":"All synced"})"},
      {"grace ahead", Online::offline, true, kStartMs + 60'000, false, 1, 2, 1,
       R"({"online":false,"signed_in":true,"offline_grace_until":1700000060000,)"
       R"("offline_grace_hours":24,"pending":3,"syncing":false,)"
       R"("sync_text":"3 changes waiting to sync"})"},
      {"grace over", Online::online, false, kStartMs, true, 1, 0, 0,
       R"({"online":true,"signed_in":false,"offline_grace_until":null,"offline_grace_hours":24,)"
       R"("pending":1,"syncing":true,"sync_text":"Syncing…"})"},
  };
  for (const Case& c : cases) {
    {
      // Holds the state's lock for this block only; it is released before offline_session_json
      // reads the same state.
      auto fields = f.offline->lock();
      fields->online = c.online;
      fields->signed_in = c.signed_in;
      fields->grace_until = c.grace_until;
      fields->syncing = c.syncing;
      // One fixture serves all cases, so the items of the case before must go first.
      fields->outbox.items.clear();
      for (int i = 0; i < c.uploads; ++i) fields->outbox.items.emplace_back(UploadItem{"f"});
      for (int i = 0; i < c.open_ai; ++i) fields->outbox.items.emplace_back(AiItem{"a"});
      // The fifth member is the result; setting it is what makes an item answered.
      for (int i = 0; i < c.answered_ai; ++i)
        fields->outbox.items.emplace_back(AiItem{"b", "d", "{}", 1, "{}"});
    }
    EXPECT_EQ(offline_session_json(f.slot), c.want) << c.what;
  }
}

struct Queue : ::testing::Test {
  // Queueing needs a started state: with an empty slot it fails with "not ready".
  Queue() { f.start(); }
  // Passing nullopt as the id takes nothing, so a test can list a document's ids without changing
  // the queue.
  std::vector<std::string> ids(const std::string& doc) {
    std::vector<std::string> out;
    for (const auto& item : nlohmann::json::parse(ai_queued_items(f.slot, doc, std::nullopt)))
      out.push_back(item["id"]);
    return out;
  }
  OfflineFixture f;
};

TEST_F(Queue, IdsAreTheHashOfNameTimeAndBodyAndTakingOneTakesEveryCopy) {
  // The members are deliberately not in alphabetical order: a pass through nlohmann::json, which
  // sorts keys, would change the text and with it the id.
  const std::string body = R"({"z":1,"a":[true,null],"m":"x"})";
  auto first = queue_ai_request(f.slot, "Plan.docx", body);
  auto twin = queue_ai_request(f.slot, "Plan.docx", body);
  ASSERT_TRUE(first && twin);
  // The three parts are joined without a separator, the time in milliseconds: "Plan.docx",
  // "1700000000000", then the body exactly as given.
  EXPECT_EQ(*first, util::hex_lower(util::sha256("Plan.docx1700000000000" + body)));
  EXPECT_EQ(*twin, *first);  // same name, millisecond and body
  // One millisecond is enough to give the same name and body a different id.
  f.clock.advance(1ms);
  auto later = queue_ai_request(f.slot, "Plan.docx", body);
  auto other = queue_ai_request(f.slot, "Notes.docx", "null");
  ASSERT_TRUE(later && other);
  EXPECT_NE(*later, *first);
  // Nothing makes the pass due early.
  EXPECT_EQ(f.offline->lock()->next_sync, f.clock.now() - 1ms);

  // The body keeps its members' order, in the answer and through a restart.
  const auto items = ai_queued_items(f.slot, "Plan.docx", std::nullopt);
  EXPECT_EQ(items, "[{\"id\":\"" + *first + "\",\"body\":" + body +
                       ",\"queued_ms\":1700000000000,\"result\":null},{\"id\":\"" + *first +
                       "\",\"body\":" + body +
                       ",\"queued_ms\":1700000000000,\"result\":null},{\"id\":\"" + *later +
                       "\",\"body\":" + body + ",\"queued_ms\":1700000000001,\"result\":null}]");
  f.start();
  // The test saves nothing itself, so equal text after the second start shows that queueing had
  // already stored the items.
  EXPECT_EQ(ai_queued_items(f.slot, "Plan.docx", std::nullopt), items);

  EXPECT_EQ(ids("Plan.docx"), (std::vector<std::string>{*first, *first, *later}));
  // Taking by id removes both twins, since they share it, and the answer lists what is left
  // afterwards.
  const auto after = nlohmann::json::parse(ai_queued_items(f.slot, "Plan.docx", *first));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["id"], *later);
  // Taking from one document leaves the others' items alone.
  EXPECT_EQ(ids("Notes.docx"), std::vector<std::string>{*other});
  // Taking an id nobody has still writes the queue.
  std::filesystem::remove(f.offline->outbox_path());
  EXPECT_EQ(ids("Nobody.docx"), std::vector<std::string>{});
  EXPECT_EQ(nlohmann::json::parse(ai_queued_items(f.slot, "Nobody.docx", "unknown")).size(), 0u);
  EXPECT_TRUE(std::filesystem::exists(f.offline->outbox_path()));
  // Reads the file itself with the state's key, not the items in memory. Four were queued and the
  // twins taken, so `later` and `other` remain.
  EXPECT_EQ(load_outbox(f.offline->outbox_path(), *f.offline->key()).items.size(), 2u);
}

TEST_F(Queue, TwentyRequestsOfAnyDocumentAnsweredOrNotFillTheQueue) {
  for (int i = 0; i < 19; ++i) {
    f.clock.advance(1ms);
    ASSERT_TRUE(queue_ai_request(f.slot, "Other " + std::to_string(i), "{}"));
  }
  // Put straight into the outbox because queue_ai_request has no way to give an item a result.
  // With the 19 above it makes 20, the limit.
  f.offline->lock()->outbox.items.emplace_back(AiItem{"done", "Other", "{}", 1, R"({"ok":1})"});
  f.offline->lock()->outbox.items.emplace_back(UploadItem{"f", "F.docx"});  // uploads don't count
  EXPECT_EQ(queue_ai_request(f.slot, "Mine.docx", "{}").error(), "Too many queued requests.");
  // The refused request must leave nothing behind.
  EXPECT_EQ(ids("Mine.docx"), std::vector<std::string>{});
  // The answered one taken, there is room again.
  (void)ai_queued_items(f.slot, "Other", std::string("done"));
  // Taking the answered item left 19, so this one fits as the twentieth.
  EXPECT_TRUE(queue_ai_request(f.slot, "Mine.docx", "{}"));

  // With an empty slot, queueing reports an error, but listing answers an empty array that a page
  // can parse as usual.
  OfflineSlot none;
  EXPECT_EQ(queue_ai_request(none, "Mine.docx", "{}").error(), "not ready");
  EXPECT_EQ(ai_queued_items(none, "Mine.docx", std::nullopt), "[]");
}

TEST(AiItemJson, OnlyTheDocumentsOwnItemsWithTheirResult) {
  // The members are id, document name, body, time queued in milliseconds and result, in that
  // order.
  const AiItem item{"abc", "Plan.docx", R"({"q":1})", 5, R"({"__status":200,"a":"b"})"};
  // Body and result go in as JSON values, not as quoted strings, though the item holds both as
  // text.
  EXPECT_EQ(ai_item_json("Plan.docx", item),
            R"({"id":"abc","body":{"q":1},"queued_ms":5,"result":{"__status":200,"a":"b"}})");
  EXPECT_EQ(ai_item_json("Other.docx", item), std::nullopt);
}

struct ShareCookie : ::testing::Test {
  ShareCookie() {
    // Added before the session cookie, which therefore sits at jar[1] and is the one pop_back
    // removes in the last test.
    store.add("theme", "dark");
    platform::Cookie session;
    session.name = "qmk_session";
    session.value = "s3cret";
    session.domain = "svc.test";
    session.path = "/";
    session.max_age = 3600;
    session.secure = true;
    session.http_only = true;
    session.same_site = platform::Cookie::SameSite::lax;
    store.jar.push_back(session);
  }
  bool share(const std::string& label) {
    return share_session_cookie(store, "https://svc.test", label);
  }
  qm::testing::FakeCookieStore store;
};

TEST_F(ShareCookie, TheSessionCookieGoesWhereItLacksWithEveryAttribute) {
  // An empty entry makes the view exist without cookies; a label with no entry means there is no
  // such view.
  store.views["doc-1"] = {};
  EXPECT_TRUE(share("doc-1"));
  ASSERT_EQ(store.views["doc-1"].size(), 1u);
  const platform::Cookie& copy = store.views["doc-1"][0];
  const platform::Cookie& original = store.jar[1];
  EXPECT_EQ(copy.name, original.name);
  EXPECT_EQ(copy.value, original.value);
  EXPECT_EQ(copy.domain, original.domain);
  EXPECT_EQ(copy.path, original.path);
  EXPECT_EQ(copy.max_age, original.max_age);
  EXPECT_EQ(copy.secure, original.secure);
  EXPECT_EQ(copy.http_only, original.http_only);
  EXPECT_EQ(copy.same_site, original.same_site);
  // The service address is given without a path, and the store is asked for its root, with the
  // slash.
  EXPECT_EQ(store.asked.at(0), "https://svc.test/");
  // Held already: nothing more is set.
  EXPECT_TRUE(share("doc-1"));
  EXPECT_EQ(store.views["doc-1"].size(), 1u);
  // A view whose cookies cannot be read gets it all the same.
  store.views["doc-2"] = {};
  store.unreadable = true;
  EXPECT_TRUE(share("doc-2"));
  EXPECT_EQ(store.views["doc-2"].size(), 1u);
  // No such view: signed in, nothing copied.
  EXPECT_TRUE(share("doc-9"));
  // Uses contains because views["doc-9"] would itself create the entry.
  EXPECT_FALSE(store.views.contains("doc-9"));
}

// The result tells whether there is a session, not whether a copy was made: the missing view doc-9
// gave true in the test above, while here the lack of the cookie gives false even for an existing
// view.
TEST_F(ShareCookie, WithoutTheSessionCookieOrAMainViewThereIsNoSession) {
  store.views["doc-1"] = {};
  store.jar.pop_back();  // other service cookies only
  EXPECT_FALSE(share("doc-1"));
  EXPECT_TRUE(store.views["doc-1"].empty());
  // An address that does not parse gives false as well, not an error.
  EXPECT_FALSE(share_session_cookie(store, "not a url", "doc-1"));
  store.has_main = false;
  EXPECT_FALSE(share("doc-9"));
}

}  // namespace
}  // namespace qm::offline
