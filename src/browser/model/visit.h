#pragma once

#include <cstdint>
#include <string>

namespace qm::browser {

// One history entry; the history lists them oldest first.
struct Visit {
  std::string url;
  std::string title;      // page title at the last visit
  std::int64_t last = 0;  // Unix ms of the last visit
  std::uint32_t visits = 0;

  friend bool operator==(const Visit&, const Visit&) = default;
};

}  // namespace qm::browser
