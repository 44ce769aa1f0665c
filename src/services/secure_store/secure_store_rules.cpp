/*
 * Decides which keys and values may reach the credential store. The general rules apply to every
 * caller; the page check runs them first and then also refuses the internal prefix.
 */
#include "services/secure_store/secure_store_rules.h"

#include <algorithm>

namespace qm::services {

namespace {

bool is_key_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == ':' || c == '-';
}

bool is_value_char(unsigned char c) {
  // Printable ASCII without the space; bytes of multi-byte UTF-8 characters arrive as 128 or more
  // and fail.
  return c >= 33 && c <= 126;
}

}  // namespace

bool key_chars_ok(std::string_view key) {
  // True for an empty key as well, so the caller tests for emptiness itself.
  return std::all_of(key.begin(), key.end(), [](char c) { return is_key_char(c); });
}

util::Status store_key_error(std::string_view key) {
  if (key.empty() || key.size() > kMaxStoreKeyBytes) return util::fail(std::string(kInvalidKey));
  if (!key_chars_ok(key)) return util::fail(std::string(kInvalidKey));
  return {};
}

util::Status store_value_error(std::string_view value) {
  if (value.empty() || value.size() > kMaxStoreValueBytes)
    return util::fail(std::string(kInvalidValue));
  if (!std::all_of(value.begin(), value.end(), [](char c) { return is_value_char(c); })) {
    return util::fail(std::string(kInvalidValue));
  }
  return {};
}

util::Status page_store_error(PageStoreOp op, std::string_view key, std::string_view value) {
  if (op == PageStoreOp::set) {
    if (auto value_ok = store_value_error(value); !value_ok) return value_ok;
  }
  if (auto key_ok = store_key_error(key); !key_ok) return key_ok;
  // Applies to reads and removals too, with the same text as a malformed key.
  if (key.starts_with(kInternalKeyPrefix)) return util::fail(std::string(kInvalidKey));
  return {};
}

}  // namespace qm::services
