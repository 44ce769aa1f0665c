/*
 * Checks the text form of the 32-byte offline key: a new key becomes 44 characters of base64 and
 * reads back as the same key, while near misses of that form are refused. With a random source
 * that fails, no key is made.
 */
#include "services/sealed/offline_key.h"

#include <gtest/gtest.h>

namespace qm::shell {
namespace {

TEST(OfflineKey, TextIsPaddedBase64OfThirtyTwoBytes) {
  auto key = services::new_offline_key();
  ASSERT_TRUE(key);
  EXPECT_NE(key, services::new_offline_key());
  const std::string text = services::offline_key_text(*key);
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_EQ(services::offline_key_from_text(text), key);

  // Four characters carry three bytes, so 44 characters hold 33 bytes without padding, 32 with one
  // `=` and 31 with two.
  const std::string refused[] = {
      "",
      text.substr(0, 43),             // padding missing
      std::string(43, 'A') + "B",     // 33 bytes
      std::string(42, 'A') + "B=",    // unused bits set
      std::string(40, 'A') + "AA==",  // 31 bytes
      std::string(48, 'A'),           // 36 bytes
      text + "\n",                    // no whitespace
      std::string(42, '-') + "A=",    // URL-safe alphabet
  };
  for (const auto& t : refused) EXPECT_FALSE(services::offline_key_from_text(t)) << t;
  EXPECT_EQ(services::offline_key_from_text(std::string(43, 'A') + "="), services::OfflineKey{});
}

bool failing_source(std::span<std::uint8_t>) {
  return false;
}

TEST(OfflineKey, NoKeyWithoutRandomSource) {
  util::ScopedRandomSource failing(failing_source);
  EXPECT_FALSE(services::new_offline_key());
}

}  // namespace
}  // namespace qm::shell
