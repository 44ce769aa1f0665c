// The pack manifest comes from the network: any bytes either fail with the one message or give
// lists whose sizes stay within the bound and whose sum cannot wrap.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/pack/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto m = qm::engine::parse_manifest(text);
  if (!m) {
    if (m.error() != qm::engine::kManifestInvalid) std::abort();
    return 0;
  }
  for (const auto& [key, files] : m->platforms) {
    std::uint64_t total = 0;
    for (const auto& f : files) {
      if (f.size > qm::engine::kPackSizeLimit - total) std::abort();
      total += f.size;
      // A name the staging folder cannot hold as a file of its own is refused, never used.
      if (qm::engine::pack_file_name_ok(f.name) &&
          (f.name.find('/') != std::string::npos || f.name.find('\0') != std::string::npos))
        std::abort();
    }
  }
  return 0;
}
