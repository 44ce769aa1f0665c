// Sealed files and session markers come from disk and the credential store: neither may crash,
// and neither may accept what was not made under the key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/sealed/sealed_file.h"
#include "services/sealed/session_marker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::services::OfflineKey key;
  key.fill(7);
  std::span<const std::uint8_t> input(data, size);
  if (qm::services::open_sealed(key, input)) std::abort();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (qm::services::verify_session_marker(key, text, INT64_MIN).until_ms) std::abort();
  return 0;
}
