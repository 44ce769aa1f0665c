// The update manifest comes from the network: any text either fails with a reason or gives a
// version and exactly one of a package or the reason there is none.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/updates/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto m = qm::shell::parse_update_manifest(text, "linux-x86_64");
  if (!m) {
    if (m.error().empty()) std::abort();
    return 0;
  }
  if (m->package.has_value() == !m->package_error.empty()) std::abort();
  if (qm::shell::compare_versions(m->version, m->version) != 0) std::abort();
  return 0;
}
