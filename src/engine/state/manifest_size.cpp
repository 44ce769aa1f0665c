/*
 * Adds up file sizes from parsed JSON, skipping malformed entries instead of failing.
 */
#include "engine/state/manifest_size.h"

#include <nlohmann/json.hpp>

namespace qm::engine {

std::uint64_t manifest_files_size(const nlohmann::json& files) {
  std::uint64_t sum = 0;
  if (!files.is_array()) return 0;
  for (const auto& f : files) {
    if (!f.is_object()) continue;
    const auto size = f.find("size");
    if (size == f.end()) continue;
    // Sizes of 10, -1 and "5" sum to 10.
    if (size->is_number_unsigned()) sum += size->get<std::uint64_t>();
  }
  return sum;
}

}  // namespace qm::engine
