// One flush of 1,000 queued 64 KiB offline edits against a loopback test server: the whole
// flush, per upload, and the share of it spent rewriting "outbox.bin" (saved after each upload).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "offline/state/cloud_cache.h"
#include "offline/state/marker_store.h"
#include "offline/state/offline_start.h"
#include "offline/sync/sync_pass.h"
#include "platform/fake/fake_credential_store.h"
#include "support/http_server.h"
#include "support/test_files.h"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

constexpr int kUploads = 1000;
// With kUploads this makes 1000 × 64 KiB = 62.5 MiB of documents sent in one flush.
constexpr std::size_t kBytes = 64 * 1024;

// Answers the pass with a fixed session cookie and drops every notice, so a failed upload shows up
// only in the count of items left in the queue.
struct Links final : offline::SyncLinks {
  std::optional<std::string> session_cookie_header() override { return "qmk_session=b"; }
  void notify_offline_change() override {}
  void open_signin() override {}
  void show_notice(const std::string&, const std::string&) override {}
  void upload_conflict(const std::string&, const std::string&) override {}
};

// The order of the tests matters: a path such as "/wopi/files/f7/contents" also has the prefix
// tested third, and would get the file's JSON instead of the new version "2" in the header. The
// "1" in that JSON is the version the copies are cached with.
qm::testing::TestResponse answer(const qm::testing::TestRequest& r) {
  const std::string p = r.path();
  if (p.ends_with("/open")) return {200, {}, R"({"access_token":"t"})"};
  if (p.ends_with("/contents")) return {200, {{"x-wopi-itemversion", "2"}}, ""};
  if (p.starts_with("/wopi/files/")) return {200, {}, R"({"Version":"1"})"};
  if (p == "/v1/docs-ai/status") return {200, {}, "{}"};
  return {200};
}

void BM_FlushThousandUploads(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    qm::testing::TempDir temp;
    const std::filesystem::path dir = temp.path() / "offline";
    std::filesystem::create_directories(dir / "cloud");
    platform::fake::FakeCredentialStore store;
    offline::SystemOfflineClock clock;
    auto off = offline::build_offline(dir, store, clock);
    offline::OfflineSlot slot;
    // Published before the loop below, which reaches the cache through the slot.
    slot.publish(off);
    const std::string doc(kBytes, 'd');
    for (int i = 0; i < kUploads; ++i) {
      const std::string id = "f" + std::to_string(i);
      // Indexed with the version the edit starts from: without it an upload is a conflict.
      if (!offline::cache_cloud_copy(slot, id, id + ".docx", "1", util::as_bytes(doc))) {
        state.SkipWithError("cache write failed");
        return;
      }
      offline::queue_upload(*off, id, id + ".docx");
    }
    // What the flush's saves cost: the queue rewritten at each of its sizes.
    const auto saves_start = Clock::now();
    // Saves the queue with 999, 998, down to 0 items, the sizes left after each of the 1000
    // uploads. The shortened copy is swapped in for the save and the full queue swapped back under
    // the same lock, so the flush still finds all 1000 items.
    for (int n = kUploads; n > 0; --n) {
      auto locked = off->lock();
      offline::Outbox copy = locked->outbox;
      copy.items.resize(static_cast<std::size_t>(n - 1));
      std::swap(copy, locked->outbox);
      off->save_outbox(locked);
      std::swap(copy, locked->outbox);
    }
    // Includes copying the queue for each size, not just the saves.
    const double saves_s = std::chrono::duration<double>(Clock::now() - saves_start).count();
    qm::testing::TestHttpServer server(answer);
    Links links;
    offline::MarkerStore markers(store);
    offline::SyncPass pass(slot, links, markers,
                           "http://127.0.0.1:" + std::to_string(server.port()));
    state.ResumeTiming();

    // The counters rest on this clock, which covers the round alone; the benchmark's own timer
    // also runs while the iteration's objects are destroyed.
    const auto start = Clock::now();
    pass.round();
    const double total_s = std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    // A partly sent queue would make the per-upload figure wrong, so the counters are set only
    // once it is empty.
    if (const auto left = off->lock()->outbox.items.size()) {
      state.SkipWithError(("the queue was not emptied: " + std::to_string(left) + " left").c_str());
      break;
    }
    state.counters["total_s"] = total_s;
    state.counters["per_upload_ms"] = total_s * 1000 / kUploads;
    // For example, 0.5 s of saves in a 2 s flush gives 0.25, and 2 ms per upload.
    state.counters["outbox_save_share"] = saves_s / total_s;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FlushThousandUploads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
