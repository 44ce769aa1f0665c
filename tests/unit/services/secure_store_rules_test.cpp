#include "services/secure_store/secure_store_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qm::shell {
namespace {

using Op = services::PageStoreOp;

TEST(SecureStoreRules, PageChecksInOrder) {
  const std::string key128(128, 'k');
  const std::string key129(129, 'k');
  const std::string value2048(2048, '~');
  const std::string value2049(2049, '!');
  const std::optional<std::string> ok;
  const std::optional<std::string> bad_key = "invalid key";
  const std::optional<std::string> bad_value = "invalid value";
  struct Case {
    Op op;
    std::string key, value;
    std::optional<std::string> want;
  } cases[] = {
      {Op::kGet, "token", "", ok},
      {Op::kGet, "aZ09.:_-", "", ok},
      {Op::kGet, key128, "", ok},
      {Op::kGet, key129, "", bad_key},
      {Op::kGet, "", "", bad_key},
      {Op::kGet, "a/b", "", bad_key},
      {Op::kGet, "a b", "", bad_key},
      {Op::kGet, "a\tb", "", bad_key},
      {Op::kGet, "caf\xc3\xa9", "", bad_key},
      {Op::kGet, std::string("a\0b", 3), "", bad_key},
      {Op::kDelete, "a+b", "", bad_key},
      {Op::kDelete, "token", "", ok},
      // Writes check the value first.
      {Op::kSet, "token", "v", ok},
      {Op::kSet, "token", "!~", ok},
      {Op::kSet, "token", value2048, ok},
      {Op::kSet, "token", value2049, bad_value},
      {Op::kSet, "token", "", bad_value},
      {Op::kSet, "token", "a b", bad_value},
      {Op::kSet, "token", "a\tb", bad_value},
      {Op::kSet, "token", "\x7f", bad_value},
      {Op::kSet, "token", "\xc3\xa9", bad_value},
      {Op::kSet, "", "", bad_value},
      {Op::kSet, "bad key", "ok", bad_key},
      // The application's own entries are out of the pages' reach.
      {Op::kGet, "docs-offline-key", "", bad_key},
      {Op::kSet, "docs-offline-key", "x", bad_key},
      {Op::kDelete, "docs-offline-key", "", bad_key},
      {Op::kGet, "docs-offline-session", "", bad_key},
      {Op::kDelete, "docs-offline-session", "", bad_key},
      {Op::kSet, "docs-offline-anything", "x", bad_key},
      {Op::kSet, "docs-offline-key", "", bad_value},
      {Op::kGet, "docs-offline", "", ok},
      {Op::kGet, "Docs-offline-key", "", ok},
      {Op::kGet, "my-docs-offline-key", "", ok},
  };
  for (const auto& c : cases) {
    const util::Status checked = services::page_store_error(c.op, c.key, c.value);
    EXPECT_EQ(checked.ok() ? std::nullopt : std::optional(checked.error()), c.want)
        << static_cast<int>(c.op) << " key=" << c.key << " value size=" << c.value.size();
  }
}

TEST(SecureStoreRules, StoreItselfKeepsInternalEntriesReachable) {
  EXPECT_TRUE(services::store_key_error(services::kOfflineKeyEntry).ok());
  EXPECT_TRUE(services::store_key_error(services::kOfflineSessionEntry).ok());
  EXPECT_EQ(services::store_key_error("").error(), "invalid key");
  EXPECT_TRUE(services::store_value_error(std::string(44, 'A')).ok());
  EXPECT_EQ(services::store_value_error("").error(), "invalid value");
}

}  // namespace
}  // namespace qm::shell
