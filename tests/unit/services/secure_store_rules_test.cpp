/*
 * Checks two layers of rules for secure-store keys and values: what a page may ask for, over a
 * shared table of operations, and what the store itself accepts.
 */
#include "services/secure_store/secure_store_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/secure_store_cases.h"

namespace qm::shell {
namespace {

TEST(SecureStoreRules, PageChecksInOrder) {
  for (const auto& c : qm::testing::secure_store_cases()) {
    const util::Status checked = services::page_store_error(c.op, c.key, c.value);
    // Success becomes an empty optional, so good and bad cases share one comparison and the exact
    // message counts.
    EXPECT_EQ(checked.ok() ? std::nullopt : std::optional(checked.error()), c.error)
        << static_cast<int>(c.op) << " key=" << c.key << " value size=" << c.value.size();
  }
}

TEST(SecureStoreRules, StoreItselfKeepsInternalEntriesReachable) {
  EXPECT_TRUE(services::store_key_error(services::kOfflineKeyEntry).ok());
  EXPECT_TRUE(services::store_key_error(services::kOfflineSessionEntry).ok());
  EXPECT_EQ(services::store_key_error("").error(), "invalid key");
  // An offline key's text has 44 characters.
  EXPECT_TRUE(services::store_value_error(std::string(44, 'A')).ok());
  EXPECT_EQ(services::store_value_error("").error(), "invalid value");
}

}  // namespace
}  // namespace qm::shell
