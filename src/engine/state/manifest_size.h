#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace qm::engine {

// The sum of the "size" members of the objects in `files`, counting only non-negative integers.
std::uint64_t manifest_files_size(const nlohmann::json& files);

}  // namespace qm::engine
