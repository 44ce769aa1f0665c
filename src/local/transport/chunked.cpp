#include "local/transport/chunked.h"

#include <cstdint>
#include <optional>

#include "util/url_percent.h"

namespace qm::local {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A hexadecimal size of at most 64 bits, "+" allowed first.
std::optional<std::uint64_t> chunk_size(std::string_view line) {
  line = trim(line.substr(0, line.find(';')));
  if (line.starts_with('+')) line.remove_prefix(1);
  if (line.empty() || line.size() > 16) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (!util::url_detail::is_ascii_hex(u)) return std::nullopt;
    n = n * 16 + static_cast<std::uint64_t>(util::url_detail::hex_value(u));
  }
  return n;
}

}  // namespace

ChunkedBody::State ChunkedDecoder::step(std::string& buffer) {
  using State = ChunkedBody::State;
  const std::string_view bytes = buffer;
  State state = State::needs_more;
  while (true) {
    if (bytes.size() - at_ < 2) break;
    const std::size_t crlf = bytes.find("\r\n", at_);
    if (crlf == std::string_view::npos) break;
    const auto size = chunk_size(bytes.substr(at_, crlf - at_));
    if (!size) return State::bad_chunk;
    if (*size == 0) {
      state = State::complete;
      break;
    }
    const std::size_t data = crlf + 2;
    // The data and the two bytes after it, which are skipped unread.
    if (*size > bytes.size() - data || bytes.size() - data - *size < 2) break;
    body_.append(bytes.substr(data, *size));
    at_ = data + *size + 2;
  }
  // Decoded bytes go, so the buffer holds at most one chunk and one read.
  buffer.erase(0, at_);
  at_ = 0;
  return state;
}

ChunkedBody parse_chunked(std::string_view bytes) {
  ChunkedDecoder decoder;
  std::string buffer(bytes);
  ChunkedBody out;
  out.state = decoder.step(buffer);
  if (out.state == ChunkedBody::State::complete) out.body = std::move(decoder.body());
  return out;
}

}  // namespace qm::local
