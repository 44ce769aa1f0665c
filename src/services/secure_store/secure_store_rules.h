#pragma once

#include <cstddef>
#include <string_view>

#include "util/result.h"

namespace qm::services {

inline constexpr std::size_t kMaxStoreKeyBytes = 128;
inline constexpr std::size_t kMaxStoreValueBytes = 2048;
inline constexpr std::string_view kInvalidKey = "invalid key";
inline constexpr std::string_view kInvalidValue = "invalid value";

// Entries the application keeps for itself; pages may not touch any key with this prefix.
inline constexpr std::string_view kInternalKeyPrefix = "docs-offline-";
inline constexpr std::string_view kOfflineKeyEntry = "docs-offline-key";
inline constexpr std::string_view kOfflineSessionEntry = "docs-offline-session";

// Every byte an ASCII letter, numeral, ".", "_", ":" or "-".
bool key_chars_ok(std::string_view key);

// The store's own rules, used by every caller. Each fails with the error text.
util::Status store_key_error(std::string_view key);
util::Status store_value_error(std::string_view value);

enum class PageStoreOp { get, set, remove };

// The checks of a page command in order: for a write the value first, then the key; a key in the
// internal namespace is refused as an invalid key.
util::Status page_store_error(PageStoreOp op, std::string_view key, std::string_view value = {});

}  // namespace qm::services
