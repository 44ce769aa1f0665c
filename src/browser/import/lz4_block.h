#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::browser {

// Decodes one LZ4 block (no frame, no checksum) of at most `max_size` output bytes. None when
// the input ends inside a sequence, a match offset is 0 or reaches before the output's start,
// or the output would grow past `max_size`. The output grows as it is decoded, so a large
// declared size costs nothing until the data fills it.
std::optional<std::string> lz4_block_decode(std::string_view input, std::size_t max_size);

}  // namespace qm::browser
