#include "services/secure_store/secure_store_rules.h"

#include <algorithm>

namespace qm::services {

namespace {

bool is_key_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == ':' || c == '-';
}

bool is_value_char(unsigned char c) {
  return c >= 33 && c <= 126;
}

}  // namespace

bool key_chars_ok(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](char c) { return is_key_char(c); });
}

std::optional<std::string> store_key_error(std::string_view key) {
  if (key.empty() || key.size() > kMaxStoreKeyBytes) return std::string(kInvalidKey);
  if (!key_chars_ok(key)) return std::string(kInvalidKey);
  return std::nullopt;
}

std::optional<std::string> store_value_error(std::string_view value) {
  if (value.empty() || value.size() > kMaxStoreValueBytes) return std::string(kInvalidValue);
  if (!std::all_of(value.begin(), value.end(), [](char c) { return is_value_char(c); })) {
    return std::string(kInvalidValue);
  }
  return std::nullopt;
}

std::optional<std::string> page_store_error(PageStoreOp op, std::string_view key,
                                            std::string_view value) {
  if (op == PageStoreOp::kSet) {
    if (auto error = store_value_error(value)) return error;
  }
  if (auto error = store_key_error(key)) return error;
  if (key.starts_with(kInternalKeyPrefix)) return std::string(kInvalidKey);
  return std::nullopt;
}

}  // namespace qm::services
