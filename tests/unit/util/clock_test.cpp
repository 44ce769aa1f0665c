#include "util/clock.h"

#include <gtest/gtest.h>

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

TEST(NowMs, ReadsTheWallClock) {
  const auto before = unix_ms(std::chrono::system_clock::now());
  const auto now = now_ms();
  const auto after = unix_ms(std::chrono::system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace qm::util
