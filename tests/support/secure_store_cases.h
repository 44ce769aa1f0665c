#pragma once

// The page rules of the secure store as one table, for every layer that applies them: the rules
// themselves (services) and the page commands (shell).

#include <optional>
#include <string>
#include <vector>

#include "services/secure_store/secure_store_rules.h"

namespace qm::testing {

struct SecureStoreCase {
  services::PageStoreOp op;
  std::string key, value;
  std::optional<std::string> error;  // none: the call reaches the store
};

inline std::vector<SecureStoreCase> secure_store_cases() {
  using Op = services::PageStoreOp;
  const std::string key128(128, 'k');
  const std::string value2048(2048, '~');
  const std::optional<std::string> ok;
  const std::optional<std::string> bad_key = "invalid key";
  const std::optional<std::string> bad_value = "invalid value";
  return {
      {Op::kGet, "token", "", ok},
      {Op::kGet, "aZ09.:_-", "", ok},
      {Op::kGet, key128, "", ok},
      {Op::kGet, key128 + "k", "", bad_key},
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
      {Op::kSet, key128, "v", ok},
      {Op::kSet, "aZ09.:_-", value2048, ok},
      {Op::kSet, "token", value2048 + "!", bad_value},
      {Op::kSet, "token", "", bad_value},
      {Op::kSet, "token", "a b", bad_value},
      {Op::kSet, "token", "a\tb", bad_value},
      {Op::kSet, "token", "\x7f", bad_value},
      {Op::kSet, "token", "\xc3\xa9", bad_value},
      {Op::kSet, "", "", bad_value},
      {Op::kSet, "", "v", bad_key},
      {Op::kSet, "bad key", "ok", bad_key},
      {Op::kSet, key128 + "k", "v", bad_key},
      {Op::kSet, "cl\xc3\xa9", "v", bad_key},
      // The application's own entries are out of the pages' reach; a bad value is still
      // reported first.
      {Op::kGet, "docs-offline-key", "", bad_key},
      {Op::kSet, "docs-offline-key", "x", bad_key},
      {Op::kDelete, "docs-offline-key", "", bad_key},
      {Op::kGet, "docs-offline-session", "", bad_key},
      {Op::kSet, "docs-offline-session", "x", bad_key},
      {Op::kDelete, "docs-offline-session", "", bad_key},
      {Op::kGet, "docs-offline-", "", bad_key},
      {Op::kSet, "docs-offline-anything", "x", bad_key},
      {Op::kSet, "docs-offline-key", "", bad_value},
      // Neighbours of the prefix are ordinary keys.
      {Op::kGet, "docs-offline", "", ok},
      {Op::kSet, "docs-offline", "x", ok},
      {Op::kGet, "Docs-offline-key", "", ok},
      {Op::kSet, "Docs-offline-key", "x", ok},
      {Op::kGet, "my-docs-offline-key", "", ok},
  };
}

}  // namespace qm::testing
