#include "util/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace qm::util {
namespace {

TEST(UnixMs, TruncatesAndClampsBeforeTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_ms(epoch), 0u);
  EXPECT_EQ(unix_ms(epoch + duration_cast<system_clock::duration>(microseconds(1999900))), 1999u);
  EXPECT_EQ(unix_ms(epoch + seconds(1'700'000'000) + microseconds(999)), 1'700'000'000'000u);
  EXPECT_EQ(unix_ms(epoch - microseconds(500)), 0u);
  EXPECT_EQ(unix_ms(epoch - hours(24)), 0u);
}

// Against the C library's own reading of the wall clock, not the expression now_ms is made of:
// a monotonic clock, seconds or microseconds all fall outside the two readings.
TEST(NowMs, ReadsTheWallClock) {
  const auto ms = [](const std::timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
           static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
  };
  std::timespec before{}, after{};
  ASSERT_EQ(std::timespec_get(&before, TIME_UTC), TIME_UTC);
  const std::uint64_t now = now_ms();
  ASSERT_EQ(std::timespec_get(&after, TIME_UTC), TIME_UTC);
  EXPECT_LE(ms(before), now);
  EXPECT_LE(now, ms(after));
}

}  // namespace
}  // namespace qm::util
