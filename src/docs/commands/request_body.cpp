/*
 * Turns what a command carries into typed values: the body into bytes, a header into plain text
 * and a version into a number. request_body_bytes has the platform read a raw streamed body and
 * sends every other one through body_in_memory, which takes a raw payload as it is and decodes
 * JSON. Input that does not fit comes back as an error or as none.
 */
#include "docs/commands/request_body.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "util/base64.h"

namespace qm::docs {

namespace {

// The longest JSON text of a body of `max` bytes: an array spends up to four characters a byte
// ("255,"), the Base64 object four for every three.
std::uint64_t json_text_limit(std::string_view text, std::uint64_t max) {
  constexpr std::uint64_t kSlack = 64;  // brackets, the member name, a little space
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // With `max` 4 an array may have 4 * 4 + 64 = 80 characters and anything else 4 * ((4 + 2) / 3)
  // + 64 = 72. The + 2 rounds a part group of three bytes up to a whole one.
  if (first != std::string_view::npos && text[first] == '[') return 4 * max + kSlack;
  return 4 * ((max + 2) / 3) + kSlack;
}

// The body of a call that came whole: raw, or JSON.
util::Result<std::vector<std::uint8_t>> body_in_memory(const core::Invocation& call,
                                                       std::optional<std::uint64_t> max) {
  if (call.raw_body) return std::vector<std::uint8_t>(call.payload.begin(), call.payload.end());
  if (max && call.payload.size() > json_text_limit(call.payload, *max)) {
    return util::fail("too large");
  }
  // With exceptions off, text that does not parse gives a discarded value, which is neither an
  // array nor an object and so ends in "expected bytes".
  const nlohmann::json j = nlohmann::json::parse(call.payload, nullptr, false);
  if (j.is_array()) {
    std::vector<std::uint8_t> out;
    out.reserve(j.size());
    for (const auto& e : j) {
      // The parser reads every integer that is not negative as unsigned.
      if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255) {
        return util::fail("expected bytes");
      }
      out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
    }
    return out;
  }
  if (j.is_object()) {
    auto it = j.find("data");
    if (it == j.end() || !it->is_string()) return util::fail("expected bytes");
    auto bytes = util::base64_decode(it->get_ref<const std::string&>());
    if (!bytes) return util::fail("bad base64");
    return std::move(*bytes);
  }
  return util::fail("expected bytes");
}

}  // namespace

util::Result<std::vector<std::uint8_t>> request_body_bytes(const core::Invocation& call,
                                                           std::optional<std::uint64_t> max,
                                                           const platform::BodyPieces& pieces) {
  if (call.raw_body && call.body_stream) {
    return platform::read_body_stream(
        *call.body_stream, static_cast<std::size_t>(max.value_or(platform::kMaxRawBody)), pieces);
  }
  auto bytes = body_in_memory(call, max);
  // `pieces` is not called for an empty body or an error.
  if (bytes && pieces && !bytes->empty()) pieces(*bytes);
  return bytes;
}

std::optional<std::string> header_text(const core::Invocation& call, std::string_view name) {
  const auto value = call.header(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  return std::string(*value);
}

std::optional<std::uint64_t> parse_version(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap. At v = 1844674407370955161 a
    // digit 5 still fits and gives the maximum; for a 6 the bound falls to 1844674407370955160 and
    // the text is refused.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace qm::docs
