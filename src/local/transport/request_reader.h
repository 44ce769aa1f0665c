#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "local/transport/body_budget.h"
#include "local/transport/connection.h"
#include "local/transport/local_request.h"
#include "util/result.h"

namespace qm::local {

inline constexpr std::size_t kMaxHead = 65536;
inline constexpr std::size_t kHeadPiece = 8 * 1024;
inline constexpr std::size_t kBodyPiece = 64 * 1024;
// A Content-Length of this or more is refused before anything more is read.
inline constexpr std::uint64_t kRefusedLength = 62914561;
// A chunked body still open past this many buffered bytes is given up.
inline constexpr std::size_t kMaxChunkedBuffer = 62980096;
// How long one read waits for the peer before the connection is given up.
inline constexpr std::chrono::seconds kReadTimeout{300};
// How long a client has for its whole request head: a peer that trickles it a byte at a time
// must not hold one of the host's places for longer.
inline constexpr std::chrono::seconds kHeadDeadline{5};

struct RequestHead {
  std::string head;  // through the blank line
  std::string rest;  // read past it
};
// The head, or the error text: "head too large", a read error's text ("timed out" too when the
// whole head took longer than `whole`), or "" when the peer closed the connection first. Sets the
// read time-out first.
util::Result<RequestHead> read_request_head(
    Connection& connection, std::chrono::milliseconds timeout = kReadTimeout,
    std::optional<std::chrono::milliseconds> whole = std::nullopt);

// The body by Transfer-Encoding "chunked" (in any case), else by a decimal Content-Length ("+"
// allowed first), else empty; or the error text: "body too large", "short body", "bad chunk" or
// a read error's text. What is buffered is counted against `budget` while the lease lives; a
// budget without room is "body too large" too.
struct RequestBody {
  std::string bytes;
  BodyBudget::Lease lease;
  std::optional<std::string> error;
};
RequestBody read_request_body(Connection& connection, const LocalRequest& request,
                              BodyBudget& budget);

}  // namespace qm::local
