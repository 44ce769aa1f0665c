// The strict decoders accept exactly one text per byte string: whatever they accept must
// encode back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = qm::util::base64_decode(text)) {
    if (qm::util::base64_encode(*bytes) != text) std::abort();
  }
  if (auto bytes = qm::util::base64url_decode(text)) {
    if (qm::util::base64url_encode(*bytes) != text) std::abort();
  }
  return 0;
}
