#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm::shields {

// The list files of each engine, in the order they are added. A set may lack any of them.
inline constexpr std::array<std::string_view, 6> kAdsLists = {
    "easylist.txt",    "ubo-filters.txt",     "ubo-badware.txt",
    "ubo-unbreak.txt", "ubo-quick-fixes.txt", "indianlist.txt"};
inline constexpr std::array<std::string_view, 3> kPrivacyLists = {"easyprivacy.txt",
                                                                  "ubo-privacy.txt", "brisco.txt"};
inline constexpr std::array<std::string_view, 2> kAnnoyanceLists = {"torvel-annoyance.txt",
                                                                    "torvel-cookies.txt"};

using ListTable = std::span<const std::string_view>;

// Lists whose names begin "ubo-" may use the resources that demand permission 1; others none.
inline std::uint8_t list_permission_mask(std::string_view file_name) {
  return file_name.starts_with("ubo-") ? 1 : 0;
}

}  // namespace qm::shields
