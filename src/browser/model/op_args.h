#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qm::browser {

// The JSON text of an op's arguments; text that does not parse reads as null, so that every
// argument takes its default.
nlohmann::json parse_op_args(std::string_view text);

// Reads the arguments of one chrome, page or self-test op. They come from a page, so nothing is
// refused: a member that is missing or of another JSON type reads as its default, and
// arguments that are no object read as an empty one. The value must outlive the reader.
class OpArgs {
 public:
  explicit OpArgs(const nlohmann::json& value) : value_(value) {}

  const nlohmann::json& json() const { return value_; }
  // The member, null included; none when it is missing.
  const nlohmann::json* member(std::string_view key) const;

  // A string member; "" otherwise.
  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  // A boolean member; `otherwise` for anything else.
  bool flag(std::string_view key, bool otherwise = false) const;
  std::optional<bool> optional_flag(std::string_view key) const;
  // Any number, fractions included.
  std::optional<double> number(std::string_view key) const;
  // An integer in the range of int64 (so no fraction, and no integer above it).
  std::optional<std::int64_t> integer(std::string_view key) const;
  // An integer of at least 0, up to the largest uint64.
  std::optional<std::uint64_t> count(std::string_view key) const;

 private:
  const nlohmann::json& value_;
};

}  // namespace qm::browser
