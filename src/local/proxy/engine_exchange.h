#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qm::local {

struct EngineAnswer {
  std::uint16_t status = 0;  // 0 when the status line holds no number
  std::string body;          // chunked bodies decoded
};

// The most an engine answer may hold: the largest document the host takes, and a head.
inline constexpr std::size_t kMaxEngineAnswer = 62914560 + 65536;

// One exchange with the engine on 127.0.0.1 at `port`: sends the head and the body, reads until
// the engine closes; the answer, or the error text ("bad response", "bad chunk", "bad chunked
// body", "answer too large" past kMaxEngineAnswer, or the socket error's text).
util::Result<EngineAnswer> engine_http_request(std::uint16_t port, std::string_view head,
                                               std::string_view body, std::chrono::seconds timeout);

}  // namespace qm::local
