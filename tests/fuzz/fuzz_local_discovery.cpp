// The engine's discovery answer as the host reads it: any answer gives no path, or a path
// from "/docs/browser/" with no query and no quote in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "local/proxy/engine_discovery.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto path = qm::local::discovery_path(text)) {
    if (!path->starts_with("/docs/browser/") || path->find('?') != std::string::npos ||
        path->find('"') != std::string::npos || qm::util::utf8_valid(*path) != *path)
      std::abort();
  }
  return 0;
}
