#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/invocation.h"
#include "util/result.h"

namespace qm::docs {

// The bytes a byte-carrying command sent: a raw body as it is, a JSON array of integers 0-255,
// or {"data": standard Base64}. Errors "bad base64" and "expected bytes".
// With `max`, a JSON body longer than any form of `max` bytes needs is "too large" unparsed, and
// so is a streamed body as soon as it passes `max`. A streamed body is read here: not on the UI
// thread. `pieces` gets the bytes too, as they are read (a body in memory in one piece).
util::Result<std::vector<std::uint8_t>> request_body_bytes(
    const core::Invocation& call, std::optional<std::uint64_t> max = std::nullopt,
    const platform::BodyPieces& pieces = {});

// The header's value when it holds only tabs and visible ASCII (32-126); else none.
std::optional<std::string> header_text(const core::Invocation& call, std::string_view name);

// An unsigned decimal with an optional leading "+", without overflow; else none.
std::optional<std::uint64_t> parse_version(std::string_view text);

}  // namespace qm::docs
