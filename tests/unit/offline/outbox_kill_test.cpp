// "outbox.bin" with its writer killed (SIGKILL) at random moments: every start reads the queue as
// its old or its new content, never as an empty queue after a non-empty save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "services/sealed/offline_key.h"
#include "support/kill_child.h"
#include "support/offline_fixture.h"

namespace qm::offline {
namespace {

namespace fs = std::filesystem;

// The child: queues the same file again and again with a new time, then a second one, and says
// once that the first save is on disk. Never returns.
[[noreturn]] void queue_forever(testing::OfflineFixture& f, int ready_fd) {
  auto offline = f.start();
  for (unsigned round = 0;; ++round) {
    f.clock.advance(std::chrono::milliseconds(1));
    queue_upload(*offline, round % 2 ? "b" : "a", "n");
    if (round == 1) {
      (void)!::write(ready_fd, "r", 1);
      ::close(ready_fd);
    }
  }
}

TEST(OutboxFile, OldOrNewAfterAKillAtAnyMoment) {
  testing::OfflineFixture f;
  services::OfflineKey key;
  key.fill(5);
  ASSERT_TRUE(f.store.set("docs-offline-key", services::offline_key_text(key)).ok());
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  std::uint64_t last_seen = 0;
  for (int trial = 0; trial < 200; ++trial) {
    f.clock.wall = last_seen == 0 ? testing::kStartMs : last_seen;  // the child goes on from here
    ASSERT_TRUE(qm::testing::fork_and_kill([&](int fd) { queue_forever(f, fd); },
                                           std::chrono::microseconds(delay_us(rng))))
        << "trial " << trial;

    auto offline = f.start();
    const Outbox o = offline->lock()->outbox;
    ASSERT_EQ(o.items.size(), 2u) << "trial " << trial;
    const auto& a = std::get<UploadItem>(o.items[0]);
    const auto& b = std::get<UploadItem>(o.items[1]);
    ASSERT_EQ(a.file_id, "a") << "trial " << trial;
    ASSERT_EQ(b.file_id, "b") << "trial " << trial;
    // The child's signalled saves are kept: the queue is newer than what the last start read.
    ASSERT_GT(std::max(a.queued_ms, b.queued_ms), last_seen) << "trial " << trial;
    last_seen = std::max(a.queued_ms, b.queued_ms);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.dir())) ++files;
    ASSERT_EQ(files, 2u) << "trial " << trial << ": outbox.bin, cloud and nothing else";
  }
}

}  // namespace
}  // namespace qm::offline
