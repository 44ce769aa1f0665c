#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/invocation.h"

namespace qm::core {

// Reads the named arguments of one call with the argument rules of the command channel. Every
// read answers false on failure and keeps the first failure's text in `error()`:
//   "invalid args `KEY` for command `NAME`: REASON".
class ArgReader {
 public:
  explicit ArgReader(const Invocation& call);
  ~ArgReader();
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;

  bool text(std::string_view key, std::string& out);
  bool optional_text(std::string_view key, std::optional<std::string>& out);
  bool u32(std::string_view key, std::uint32_t& out);
  bool u64(std::string_view key, std::uint64_t& out);
  bool optional_u64(std::string_view key, std::optional<std::uint64_t>& out);
  bool boolean(std::string_view key, bool& out);
  bool optional_boolean(std::string_view key, std::optional<bool>& out);
  // Any JSON value as text; a missing member or null reads as "null".
  bool any_json(std::string_view key, std::string& out);

  const std::string& error() const { return error_; }

 private:
  struct Parsed;
  // Finds the member; `value` stays null when an optional one is missing or null.
  bool member(std::string_view key, bool optional, const void*& value);
  bool fail(std::string_view key, std::string reason);

  std::string command_;
  bool raw_;
  std::unique_ptr<Parsed> parsed_;
  std::string error_;
};

}  // namespace qm::core
