#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "offline/state/cloud_cache.h"
#include "offline/state/offline.h"
#include "offline/state/offline_start.h"
#include "platform/fake/fake_credential_store.h"
#include "services/sealed/sealed_file.h"
#include "support/test_files.h"
#include "util/crypto.h"

namespace qm::offline::testing {

inline constexpr std::uint64_t kStartMs = 1'700'000'000'000;

// Wall and monotonic time that move only when a test moves them.
class FakeOfflineClock final : public OfflineClock {
 public:
  std::uint64_t now_ms() override { return wall.load(); }
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(mono.load()));
  }
  void advance(std::chrono::milliseconds d) {
    wall += static_cast<std::uint64_t>(d.count());
    mono += d.count();
  }
  std::chrono::milliseconds until(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - now());
  }

  std::atomic<std::uint64_t> wall{kStartMs};
  std::atomic<std::int64_t> mono{1'000'000};
};

// An offline folder in a temporary folder, a fake store and clock, and the state built there.
struct OfflineFixture {
  OfflineFixture() { std::filesystem::create_directories(dir() / "cloud"); }

  std::filesystem::path dir() const { return temp.path() / "offline"; }
  // Builds the state as the worker does, and publishes it.
  std::shared_ptr<Offline> start() {
    offline = build_offline(dir(), store, clock);
    slot.publish(offline);
    return offline;
  }
  std::string open_file(const std::filesystem::path& p) {
    const std::string sealed = qm::testing::read_file(p);
    auto plain = services::open_sealed(*offline->key(), util::as_bytes(sealed));
    return plain ? std::string(plain->begin(), plain->end()) : "<does not open>";
  }
  static std::span<const std::uint8_t> bytes(const std::string& s) { return util::as_bytes(s); }

  qm::testing::TempDir temp;
  platform::fake::FakeCredentialStore store;
  FakeOfflineClock clock;
  OfflineSlot slot;
  std::shared_ptr<Offline> offline;
};

}  // namespace qm::offline::testing
