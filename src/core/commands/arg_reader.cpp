/*
 * Parses a call's JSON payload once, then hands out its named members as C++ values after checking
 * type and range. Each read first looks the key up through the shared member lookup, and failures
 * end in one place that keeps only the first text. A command can therefore chain its reads and
 * report a single error at the end.
 */
#include "core/commands/arg_reader.h"
#include "util/json_text.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace qm::core {

using Json = nlohmann::json;

// Defined here so that the header does not need the JSON library.
struct ArgReader::Parsed {
  Json value;  // the payload; not an object when it is none or could not be parsed
};

ArgReader::ArgReader(const Invocation& call)
    : command_(call.command), raw_(call.raw_body), parsed_(std::make_unique<Parsed>()) {
  // The `false` turns parse exceptions off: bad JSON gives a discarded value, which is not an
  // object, so required keys read as missing and optional ones as absent.
  if (!raw_) parsed_->value = Json::parse(call.payload, nullptr, false);
}

// Must stay in this file, where Parsed is complete, because the unique_ptr deletes it.
ArgReader::~ArgReader() = default;

bool ArgReader::fail(std::string_view key, std::string reason) {
  if (error_.empty()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
  }
  return false;
}

namespace {

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + util::json_text(v) + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + util::json_text(v) + "`";
    case Json::value_t::number_float:
      return "number `" + util::json_text(v) + "`";
    case Json::value_t::string:
      return "string " + util::json_text(v);
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::string wrong(const Json& v, const char* expected) {
  return "invalid type: " + type_name(v) + ", expected " + expected;
}

}  // namespace

// On success `value` is null only for an optional key; otherwise it points into `parsed_` and
// lives as long as the reader. It is a void pointer because the header does not know the JSON
// type. A raw body fails optional reads too.
bool ArgReader::member(std::string_view key, bool optional, const void*& value) {
  value = nullptr;
  if (raw_) {
    return fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  const Json& root = parsed_->value;
  if (root.is_object()) {
    const auto it = root.find(std::string(key));
    if (it != root.end() && !(optional && it->is_null())) value = &*it;
  }
  if (!value && !optional) {
    // A null member of a required argument is a type error below; only a missing one is this.
    if (root.is_object() && root.contains(std::string(key))) {
      value = &root.at(std::string(key));
      return true;
    }
    return fail(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return true;
}

bool ArgReader::text(std::string_view key, std::string& out) {
  const void* p;
  if (!member(key, false, p)) return false;
  const Json& v = *static_cast<const Json*>(p);
  if (!v.is_string()) return fail(key, wrong(v, "a string"));
  out = v.get<std::string>();
  return true;
}

bool ArgReader::optional_text(std::string_view key, std::optional<std::string>& out) {
  const void* p;
  if (!member(key, true, p)) return false;
  // Reset only after the lookup succeeded: a raw-body failure leaves `out` as it was, while a
  // wrong type leaves it empty.
  out.reset();
  if (!p) return true;
  const Json& v = *static_cast<const Json*>(p);
  if (!v.is_string()) return fail(key, wrong(v, "a string"));
  out = v.get<std::string>();
  return true;
}

bool ArgReader::u64(std::string_view key, std::uint64_t& out) {
  const void* p;
  if (!member(key, false, p)) return false;
  const Json& j = *static_cast<const Json*>(p);
  // Unsigned must be tested first: is_number_integer is true for unsigned values as well, and one
  // above 9223372036854775807 would read as negative through int64.
  if (j.is_number_unsigned()) {
    out = j.get<std::uint64_t>();
    return true;
  }
  // Reached by values stored as signed, such as "-0", which the parser keeps as a signed 0. A
  // float such as 3.0 is refused even though it is whole.
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(j.get<std::int64_t>());
    return true;
  }
  return fail(key, wrong(j, "an integer from 0 to 18446744073709551615"));
}

bool ArgReader::optional_u64(std::string_view key, std::optional<std::uint64_t>& out) {
  const void* p;
  if (!member(key, true, p)) return false;
  out.reset();
  if (!p) return true;
  // Reads the key again through u64, so that range and error text are the same for both forms.
  std::uint64_t v = 0;
  if (!u64(key, v)) return false;
  out = v;
  return true;
}

bool ArgReader::u32(std::string_view key, std::uint32_t& out) {
  const void* p;
  if (!member(key, false, p)) return false;
  const Json& j = *static_cast<const Json*>(p);
  const bool integral = j.is_number_unsigned() || j.is_number_integer();
  // Unsigned values pass through the int64 test too. One too large for int64 looks negative there
  // and is refused, which is right since it is also above 4294967295.
  if (integral && !(j.is_number_integer() && j.get<std::int64_t>() < 0) &&
      j.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(j.get<std::uint64_t>());
    return true;
  }
  return fail(key, wrong(j, "an integer from 0 to 4294967295"));
}

bool ArgReader::boolean(std::string_view key, bool& out) {
  const void* p;
  if (!member(key, false, p)) return false;
  const Json& j = *static_cast<const Json*>(p);
  if (!j.is_boolean()) return fail(key, wrong(j, "true or false"));
  out = j.get<bool>();
  return true;
}

bool ArgReader::optional_boolean(std::string_view key, std::optional<bool>& out) {
  const void* p;
  if (!member(key, true, p)) return false;
  out.reset();
  if (!p) return true;
  bool v = false;
  if (!boolean(key, v)) return false;
  out = v;
  return true;
}

bool ArgReader::any_json(std::string_view key, std::string& out) {
  const void* p;
  // Looked up as optional, so a raw body is the only failure left.
  if (!member(key, true, p)) return false;
  out = p ? util::json_text(*static_cast<const Json*>(p)) : "null";
  return true;
}

}  // namespace qm::core
