/*
 * Parses an op's arguments and reads typed members from them without throwing on a wrong type. The
 * typed readers find their value through member() and check its JSON type before converting it,
 * since get() throws on a mismatch such as a string read as a number.
 */
#include "browser/model/op_args.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace qm::browser {

using Json = nlohmann::json;

Json parse_op_args(std::string_view text) {
  // The false turns parse exceptions off, so bad text comes back as a discarded value, which
  // becomes null here.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

const Json* OpArgs::member(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string OpArgs::text(std::string_view key) const {
  return optional_text(key).value_or(std::string());
}

std::optional<std::string> OpArgs::optional_text(std::string_view key) const {
  const Json* v = member(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool OpArgs::flag(std::string_view key, bool otherwise) const {
  return optional_flag(key).value_or(otherwise);
}

std::optional<bool> OpArgs::optional_flag(std::string_view key) const {
  const Json* v = member(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<double> OpArgs::number(std::string_view key) const {
  const Json* v = member(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::int64_t> OpArgs::integer(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return std::nullopt;
  // The parser stores 5 as unsigned and -5 as signed. The range check has to come before the cast,
  // which would turn 9223372036854775808 into a negative number.
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> OpArgs::count(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A signed value of 0 or more can come from JSON built in code; -1 falls through to none, as
  // does 1.0, which is a float.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace qm::browser
