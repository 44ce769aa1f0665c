/*
 * Answers from how the program was built; any architecture other than aarch64 gets the x86_64 key.
 */
#include "engine/state/gate.h"

#include "build_settings.h"

namespace qm::engine {

const char* platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

std::optional<std::string> pack_unsupported_reason() {
  if (build::kOfflineEngine) return std::nullopt;
  return "Offline editing is coming to Windows and Linux. Until then, documents open with the "
         "Quillmark server.";
}

}  // namespace qm::engine
