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
      {Op::get, "token", "", ok},
      {Op::get, "aZ09.:_-", "", ok},
      {Op::get, key128, "", ok},
      {Op::get, key128 + "k", "", bad_key},
      {Op::get, "", "", bad_key},
      {Op::get, "a/b", "", bad_key},
      {Op::get, "a b", "", bad_key},
      {Op::get, "a\tb", "", bad_key},
      {Op::get, "caf\xc3\xa9", "", bad_key},
      {Op::get, std::string("a\0b", 3), "", bad_key},
      {Op::remove, "a+b", "", bad_key},
      {Op::remove, "token", "", ok},
      // Writes check the value first.
      {Op::set, "token", "v", ok},
      {Op::set, "token", "!~", ok},
      {Op::set, key128, "v", ok},
      {Op::set, "aZ09.:_-", value2048, ok},
      {Op::set, "token", value2048 + "!", bad_value},
      {Op::set, "token", "", bad_value},
      {Op::set, "token", "a b", bad_value},
      {Op::set, "token", "a\tb", bad_value},
      {Op::set, "token", "\x7f", bad_value},
      {Op::set, "token", "\xc3\xa9", bad_value},
      {Op::set, "", "", bad_value},
      {Op::set, "", "v", bad_key},
      {Op::set, "bad key", "ok", bad_key},
      {Op::set, key128 + "k", "v", bad_key},
      {Op::set, "cl\xc3\xa9", "v", bad_key},
      // The application's own entries are out of the pages' reach; a bad value is still
      // reported first.
      {Op::get, "docs-offline-key", "", bad_key},
      {Op::set, "docs-offline-key", "x", bad_key},
      {Op::remove, "docs-offline-key", "", bad_key},
      {Op::get, "docs-offline-session", "", bad_key},
      {Op::set, "docs-offline-session", "x", bad_key},
      {Op::remove, "docs-offline-session", "", bad_key},
      {Op::get, "docs-offline-", "", bad_key},
      {Op::set, "docs-offline-anything", "x", bad_key},
      {Op::set, "docs-offline-key", "", bad_value},
      // Neighbours of the prefix are ordinary keys.
      {Op::get, "docs-offline", "", ok},
      {Op::set, "docs-offline", "x", ok},
      {Op::get, "Docs-offline-key", "", ok},
      {Op::set, "Docs-offline-key", "x", ok},
      {Op::get, "my-docs-offline-key", "", ok},
  };
}

}  // namespace qm::testing
