#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::browser::selftest {

// Internal pages the routing check opens as "quillmk://" + name, in order.
inline constexpr std::array<const char*, 7> kRoutingPages = {
    "settings", "history", "bookmarks", "downloads", "shields", "about", "licences"};

// The fourteen typed inputs of the routing check, in order.
std::vector<std::string> routing_inputs(const std::string& app_origin);

// Where the soak's outside pages are. A release build visits real sites; test and demo builds
// point every outside or unresolvable host at this machine, so no run leaves it.
struct SoakHosts {
  std::string service_origin;
  bool release = false;
  // Test builds: an https origin on loopback whose certificate has expired.
  std::string expired_origin = "https://127.0.0.1:8444";
};

// The eleven soak URLs by index.
std::vector<std::string> soak_url_pool(const SoakHosts& hosts);

inline constexpr std::array<const char*, 12> kSoakActions = {
    "open_window", "open_private", "new_tab",      "close_tab", "close_window", "minimise",
    "restore",     "focus",        "dock_refresh", "open_doc",  "show_browser", "open_file"};

inline constexpr std::array<const char*, 3> kCloseWays = {"x", "middle", "cmd_w"};

// The soak's generator: 64-bit xorshift (13, 7, 17) from a fixed seed, so that two runs
// against the same browser state take the same actions.
class Xorshift {
 public:
  static constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15ull;
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = kSeed;
};

}  // namespace qm::browser::selftest
