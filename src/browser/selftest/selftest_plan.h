#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::browser::selftest {

// One scripted page visit of the self-test.
struct SelftestCase {
  std::string name = "case";
  std::string url = "about:blank";
  std::uint64_t wait_s = 12;  // at most one day
  std::string shields = "standard";
  bool is_private = false;
  bool close = true;
};

// An extra browser window the self-test opens before it reads the window list.
struct WindowCheck {
  std::optional<std::string> url;
  bool is_private = false;
  bool minimize = false;
};

// The self-test's plan: what it visits, checks and writes. A key of the wrong JSON type counts as
// absent.
struct SelftestPlan {
  // False when the file held JSON that is not an object: then only the output folder, the
  // downloads, the report and the quit run.
  bool is_object = true;
  std::optional<std::string> out;
  bool share_cookie_test = false;
  bool restore_check = false;
  std::optional<std::uint64_t> soak_minutes;  // at most one year
  std::vector<std::string> docs;
  std::vector<std::string> files;
  bool routing_check = false;
  std::vector<SelftestCase> cases;
  std::optional<std::vector<WindowCheck>> extra_windows;
  bool quit = true;
};

inline constexpr std::uint64_t kMaxSoakMinutes = 365ull * 24 * 60;
inline constexpr std::uint64_t kMaxCaseWaitSeconds = 24ull * 60 * 60;

// Reads the plan's text; nullopt when it is not JSON at all.
std::optional<SelftestPlan> parse_selftest_plan(const std::string& text);

}  // namespace qm::browser::selftest
