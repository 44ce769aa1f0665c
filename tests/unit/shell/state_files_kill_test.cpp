// The state files the shell writes, with the writer killed (SIGKILL) at random moments: the next
// start reads every file as its old or its new content, never empty or cut, and removes the
// temporaries a killed save left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "platform/fake/fake_platform.h"
#include "services/window_state/window_state.h"
#include "shell/settings/shell_settings.h"
#include "support/kill_child.h"
#include "support/test_files.h"
#include "util/atomic_write.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

constexpr Settings kOdd{true, false, true};
constexpr Settings kEven{false, true, false};
constexpr int kOddWidth = 1001;
constexpr int kEvenWidth = 1200;

// The child: saves both files over and over, alternating two contents, and says once that the
// first round is on disk. Never returns.
[[noreturn]] void write_forever(const fs::path& settings, const fs::path& windows, int ready_fd) {
  platform::fake::Platform p;
  platform::Window* main = p.windows.create_window({.label = "main", .size = {kEvenWidth, 700}});
  services::WindowStateStore store(windows);
  for (unsigned round = 0;; ++round) {
    const bool odd = round % 2 == 1;
    save_app_settings(settings, odd ? kOdd : kEven);
    main->set_inner_size({odd ? kOddWidth : kEvenWidth, 700});
    store.capture(*main);
    (void)store.save();
    if (round == 0) {
      (void)!::write(ready_fd, "r", 1);
      ::close(ready_fd);
    }
  }
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(StateFiles, EveryFileIsOldOrNewAfterAKillAtAnyMoment) {
  qm::testing::TempDir dir;
  const fs::path settings = dir / "data" / "settings.json";
  const fs::path windows = dir / "config" / ".window-state.json";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // A few rounds of saves long: the kill falls anywhere inside one.
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int temporaries_seen = 0;
  for (int trial = 0; trial < 220; ++trial) {
    ASSERT_TRUE(qm::testing::fork_and_kill([&](int fd) { write_forever(settings, windows, fd); },
                                           std::chrono::microseconds(delay_us(rng))))
        << "trial " << trial;

    // What the next start does before it reads.
    temporaries_seen += static_cast<int>(entries_in(settings.parent_path()) - 1 +
                                         entries_in(windows.parent_path()) - 1);
    util::remove_stale_temporaries(settings);
    util::remove_stale_temporaries(windows);

    const std::string text = qm::testing::read_file(settings);
    ASSERT_TRUE(text == serialize_settings(kOdd) || text == serialize_settings(kEven))
        << "trial " << trial << ": settings.json holds \"" << text << "\"";
    const auto state = nlohmann::json::parse(qm::testing::read_file(windows), nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << "trial " << trial << ": .window-state.json is cut";
    const int width = state["main"]["width"].get<int>();
    ASSERT_TRUE(width == kOddWidth || width == kEvenWidth) << "trial " << trial;
    ASSERT_EQ(entries_in(settings.parent_path()), 1u) << "trial " << trial;
    ASSERT_EQ(entries_in(windows.parent_path()), 1u) << "trial " << trial;
  }
  // How often a kill fell between a write and its rename (nothing to assert: timing varies).
  RecordProperty("temporaries_left_by_kills", temporaries_seen);
}

}  // namespace
}  // namespace qm::shell
