/*
 * Reads a request from a connection in two steps: first the head, up to its blank line, then the
 * body. Reads may run past the blank line, so the surplus travels as `rest` through the
 * LocalRequest and starts the body's buffer. Limits are tested as bytes arrive, and body bytes are
 * also counted against a budget shared through a lease.
 */
#include "local/transport/request_reader.h"

#include <algorithm>

#include "local/transport/chunked.h"
#include "util/text.h"

namespace qm::local {
namespace {

// A decimal length, "+" allowed first, leading zeros too; none for anything else or a length
// past 64 bits.
std::optional<std::uint64_t> decimal_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `n` cannot wrap. At 1844674407370955161 a next digit 5 just
    // fits in 64 bits, while 6 lowers the quotient to ...160 and is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// Starts from a fresh RequestBody, so a failure hands back no partial bytes and no lease on the
// budget.
RequestBody failed(std::string error) {
  RequestBody out;
  out.error = std::move(error);
  return out;
}

}  // namespace

util::Result<RequestHead> read_request_head(Connection& connection,
                                            std::chrono::milliseconds timeout,
                                            std::optional<std::chrono::milliseconds> whole) {
  using Clock = std::chrono::steady_clock;
  const auto end_by = whole ? std::optional(Clock::now() + *whole) : std::nullopt;
  connection.set_read_timeout(timeout);
  std::string buffer;
  std::size_t searched = 0;
  while (true) {
    if (end_by) {
      // Rounded up, so a remainder under a millisecond still counts as 1 ms instead of expiring
      // early. With a 300 s read limit and 5 s for the head, a read made after 4 s waits at most 1
      // s.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_by - Clock::now());
      if (left.count() <= 0) return util::fail("timed out");
      connection.set_read_timeout(std::min(timeout, left));
    }
    const auto read = connection.read_some(buffer, kHeadPiece);
    if (read.error) return util::fail(*read.error);
    if (read.bytes == 0) return util::fail(std::string());
    if (buffer.size() >= 4) {
      // A blank line may straddle two reads: look again from three bytes back.
      const std::size_t from = searched >= 3 ? searched - 3 : 0;
      const std::size_t end = buffer.find("\r\n\r\n", from);
      if (end != std::string::npos) {
        RequestHead out;
        out.rest = buffer.substr(end + 4);
        buffer.resize(end + 4);
        out.head = std::move(buffer);
        return out;
      }
      searched = buffer.size();
    }
    // Tested after the search, so a head completed by the read that crosses the limit is still
    // accepted.
    if (buffer.size() > kMaxHead) return util::fail("head too large");
  }
}

RequestBody read_request_body(Connection& connection, const LocalRequest& request,
                              BodyBudget& budget) {
  RequestBody out;
  // The lease leaves with the result, so the bytes stay counted for as long as the caller keeps
  // the RequestBody.
  out.lease = BodyBudget::Lease(budget);
  std::string buffer = request.rest;
  const auto encoding = header_value(request, "Transfer-Encoding");
  if (encoding && util::ascii_lower(*encoding).find("chunked") != std::string::npos) {
    ChunkedDecoder decoder;
    while (true) {
      const auto state = decoder.step(buffer);
      if (state == ChunkedBody::State::complete) {
        out.bytes = std::move(decoder.body());
        return out;
      }
      if (state == ChunkedBody::State::bad_chunk) return failed("bad chunk");
      // Decoded and still undecoded bytes both occupy memory. Room for the next piece is claimed
      // before it is read.
      const std::size_t buffered = decoder.body().size() + buffer.size();
      if (buffered > kMaxChunkedBuffer || !out.lease.hold(buffered + kBodyPiece))
        return failed("body too large");
      const auto read = connection.read_some(buffer, kBodyPiece);
      if (read.error) return failed(*read.error);
      if (read.bytes == 0) return failed("short body");
    }
  }
  const auto length_text = header_value(request, "Content-Length");
  const auto length = length_text ? decimal_length(*length_text) : std::nullopt;
  if (!length) return out;
  // Must come before the reserve below, which would otherwise allocate whatever length the client
  // announced.
  if (*length >= kRefusedLength) return failed("body too large");
  // Room for the whole body at once: growing by pieces copies it again and again. The budget is
  // taken as the bytes come, so a length announced but never sent costs nothing.
  buffer.reserve(static_cast<std::size_t>(*length));
  while (buffer.size() < *length) {
    // With a length of 100000 and 20000 bytes already here, the first piece is 65536 and, once
    // that is filled, the next 14464.
    const std::size_t piece =
        std::min<std::size_t>(kBodyPiece, static_cast<std::size_t>(*length) - buffer.size());
    if (!out.lease.hold(buffer.size() + piece)) return failed("body too large");
    const auto read = connection.read_some(buffer, piece);
    if (read.error) return failed(*read.error);
    if (read.bytes == 0) return failed("short body");
  }
  // Cuts what came with the head beyond the announced length; in that case the loop above never
  // ran.
  buffer.resize(static_cast<std::size_t>(*length));
  out.bytes = std::move(buffer);
  return out;
}

}  // namespace qm::local
