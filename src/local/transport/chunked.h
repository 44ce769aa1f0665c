#pragma once

#include <string>
#include <string_view>

namespace qm::local {

// A chunked body read from the start of `bytes`: complete, in need of more bytes, or broken.
// Chunk extensions are ignored; the body ends at the size line 0, without waiting for trailers.
struct ChunkedBody {
  enum class State { complete, needs_more, bad_chunk };
  State state = State::needs_more;
  std::string body;  // when complete
};
ChunkedBody parse_chunked(std::string_view bytes);

}  // namespace qm::local
