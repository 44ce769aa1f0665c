// The program ended between two of its files, then started again: what it sends and asks then.
#include <gtest/gtest.h>

#include "offline/answers/ai_queue.h"
#include "offline/state/cloud_cache.h"
#include "support/exit_at_write.h"
#include "support/test_files.h"
#include "sync_fixture.h"

namespace qm::offline {
namespace {

using qm::testing::TestRequest;
using testing::Service;
using testing::SyncFixture;

// Keeps what was written, as the real service does.
struct StoringService : Service {
  // The uploaded body becomes the service's content, so after the restart the service already
  // holds the edit that the old queue still lists.
  void on_contents(const TestRequest& r) override {
    std::lock_guard lock(mu);
    service_bytes = r.body;
  }
};

TEST(Restart, EndedBetweenTheServicesAnswerAndTheSavedQueueSendsNothingTwice) {
  SyncFixture f;
  StoringService s;
  f.edited("f", "10", "my edit");
  // Stopping before the rename leaves the old outbox.bin in place: the upload has been sent once,
  // but the queue on disk does not know it.
  ASSERT_TRUE(qm::testing::run_until_write("outbox.bin", util::WriteStage::before_rename,
                                           [&] { f.pass(s).round(); }));
  ASSERT_EQ(s.server.requests("/wopi/files/f/contents").size(), 1u);

  f.start();
  ASSERT_EQ(f.offline->lock()->outbox.items.size(), 1u);  // the queue as it was
  f.pass(s).round();
  EXPECT_TRUE(f.links.conflicts.empty());
  EXPECT_TRUE(s.copies.empty());
  EXPECT_EQ(s.server.requests("/wopi/files/f/contents").size(), 1u);
  auto locked = f.offline->lock();
  EXPECT_TRUE(locked->outbox.items.empty());
  // The edit was made from version 10 and the service's answer to it was lost with the first run.
  // The second pass still ends with version 11 recorded and the item gone, without sending the
  // contents again.
  EXPECT_EQ(locked->outbox.cloud.at("f").version, "11");
}

TEST(Restart, TemporariesOfKilledCacheWritesGo) {
  SyncFixture f;
  ASSERT_TRUE(cache_cloud_copy(f.slot, "f", "f.docx", "1", f.bytes("one")).ok());
  // The write of "two" stops with its temporary file complete or not, but never renamed over the
  // copy that holds "one".
  ASSERT_TRUE(qm::testing::run_until_write("f.qmcache", util::WriteStage::before_rename, [&] {
    (void)write_sealed_copy(f.slot, f.dir() / "cloud" / "f.qmcache", f.bytes("two"));
  }));
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(f.dir() / "cloud"))
      out.push_back(e.path().filename());
    return out;
  };
  ASSERT_EQ(names().size(), 2u);  // the copy and the killed write's temporary
  f.start();
  EXPECT_EQ(names(), std::vector<std::string>{"f.qmcache"});
  EXPECT_EQ(f.open_file(f.dir() / "cloud" / "f.qmcache"), "one");
}

// Gives valid JSON made of arrays only: depth 3 is "[[[]]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Restart, TheQueueReadsBackWhateverWasQueued) {
  struct Case {
    std::size_t depth;
    bool queued;
  };
  // In the saved text a body lies three levels down, inside the outer object, the items array and
  // the item object. Depth 1021 therefore makes 1024 levels and is accepted, while 1022 would make
  // 1025 and is refused before it reaches the file.
  const Case cases[] = {{1, true}, {1021, true}, {1022, false}, {1024, false}};
  for (const Case& c : cases) {
    SyncFixture f;
    f.edited("f", "10", "my edit");
    auto id = queue_ai_request(f.slot, "Plan.docx", nested(c.depth));
    EXPECT_EQ(id.ok(), c.queued) << c.depth;
    if (!c.queued) {
      EXPECT_EQ(id.error(), "The request is nested too deeply to be queued.") << c.depth;
    }
    f.start();
    // The upload queued first is the control: a refused request must leave it as the one item, and
    // an accepted one must come back beside it.
    EXPECT_EQ(f.offline->lock()->outbox.items.size(), c.queued ? 2u : 1u) << c.depth;
  }
}

TEST(Restart, AnAnswerTooDeepToStoreLeavesTheQueueReadable) {
  SyncFixture f;
  Service s;
  // Only the AI run gets the deep answer, 1023 levels before the three around it in the queue;
  // other requests go to the usual service.
  qm::testing::TestHttpServer deep([&](const TestRequest& r) {
    if (r.path() == "/v1/docs-ai/run") return qm::testing::TestResponse{200, {}, nested(1023)};
    return s.answer(r);
  });
  f.edited("f", "10", "my edit");
  s.put_status = 500;  // the upload stays queued
  ASSERT_TRUE(queue_ai_request(f.slot, "Plan.docx", R"({"q":1})").ok());
  f.pass("http://127.0.0.1:" + std::to_string(deep.port())).round();
  f.start();
  auto locked = f.offline->lock();
  ASSERT_EQ(locked->outbox.items.size(), 2u);
  // The answer is dropped and the request stays in the queue unanswered, behind the upload that
  // shows the file could still be read.
  EXPECT_FALSE(std::get<AiItem>(locked->outbox.items[1]).result);
}

TEST(Restart, AnUnreadableQueueIsKeptAsideAndSaidOnce) {
  SyncFixture f;
  qm::testing::write_text(f.offline->outbox_path(), "not a sealed queue");
  f.start();
  // The path is copied out here because the field describes the latest start only: the second
  // start below clears it while the file set aside stays on disk.
  const auto aside = f.offline->lock()->unreadable_outbox;
  ASSERT_TRUE(aside);
  queue_upload(*f.offline, "f", "f.docx");  // a save after it does not replace it
  EXPECT_EQ(qm::testing::read_file(*aside), "not a sealed queue");
  EXPECT_EQ(aside->parent_path(), f.dir());
  EXPECT_TRUE(aside->filename().string().starts_with("outbox.bin.unreadable-"));
  // A readable queue is not set aside.
  f.start();
  EXPECT_FALSE(f.offline->lock()->unreadable_outbox);
}

}  // namespace
}  // namespace qm::offline
