#pragma once

#include <cstddef>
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

// The same decoding as bytes arrive: each call goes on from where the last one stopped, so a
// body costs time in proportion to its length however it is cut into reads.
class ChunkedDecoder {
 public:
  // Decodes the complete chunks of `buffer` and removes them from it; what is left is the start
  // of a chunk still to come.
  ChunkedBody::State step(std::string& buffer);
  // The data of the chunks decoded so far.
  std::string& body() { return body_; }

 private:
  std::size_t at_ = 0;  // where in the buffer the next size line starts
  std::string body_;
};

}  // namespace qm::local
