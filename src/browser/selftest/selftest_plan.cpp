/*
 * Turns the plan's JSON text into a SelftestPlan without throwing on malformed text. Small typed
 * readers look up one key each and treat a missing key and a wrong type alike, so the builders
 * above the parser simply fall back to defaults. Only text that is not JSON at all yields no plan.
 */
#include "browser/selftest/selftest_plan.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qm::browser::selftest {
namespace {

using nlohmann::json;

// The pointer leads into `object` and is valid only while that value lives unchanged.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_of(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<bool> bool_of(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v && v->is_boolean()) return v->get<bool>();
  return std::nullopt;
}

// Non-negative integers only: a negative number or a fraction counts as absent.
std::optional<std::uint64_t> count_of(const json& object, const char* key, std::uint64_t cap) {
  const json* v = member(object, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so they end here. A wait of 100000 with a
  // cap of 86400 gives 86400, while 12.0 is a float and was already refused above.
  if (v->is_number_unsigned()) return std::min<std::uint64_t>(v->get<std::uint64_t>(), cap);
  const auto n = v->get<std::int64_t>();
  // Checked before the cast, which would turn -1 into a huge number and then into the cap.
  if (n < 0) return std::nullopt;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(n), cap);
}

std::vector<std::string> strings_of(const json& object, const char* key) {
  std::vector<std::string> out;
  const json* v = member(object, key);
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v) {
    // Items of other types are skipped one by one; the rest of the list still counts.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// A key that is absent leaves the struct's own default in place. An item that is not an object
// thus still becomes a case, with every field at its default.
SelftestCase case_of(const json& item) {
  SelftestCase c;
  if (auto v = string_of(item, "name")) c.name = *v;
  if (auto v = string_of(item, "url")) c.url = *v;
  if (auto v = count_of(item, "wait", kMaxCaseWaitSeconds)) c.wait_s = *v;
  if (auto v = string_of(item, "shields")) c.shields = *v;
  if (auto v = bool_of(item, "private")) c.is_private = *v;
  if (auto v = bool_of(item, "close")) c.close = *v;
  return c;
}

WindowCheck window_check_of(const json& item) {
  WindowCheck w;
  w.url = string_of(item, "url");
  if (auto v = bool_of(item, "private")) w.is_private = *v;
  if (auto v = bool_of(item, "minimize")) w.minimize = *v;
  return w;
}

}  // namespace

std::optional<SelftestPlan> parse_selftest_plan(const std::string& text) {
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return std::nullopt;
  SelftestPlan plan;
  plan.is_object = root.is_object();
  // Valid JSON of another kind, such as a list, gives a plan with defaults, which includes
  // quitting at the end.
  if (!plan.is_object) return plan;
  plan.out = string_of(root, "out");
  plan.share_cookie_test = bool_of(root, "share_cookie_test").value_or(false);
  plan.restore_check = bool_of(root, "restore_check").value_or(false);
  plan.soak_minutes = count_of(root, "soak_minutes", kMaxSoakMinutes);
  plan.docs = strings_of(root, "docs");
  plan.files = strings_of(root, "files");
  plan.routing_check = bool_of(root, "routing_check").value_or(false);
  if (const json* cases = member(root, "cases"); cases && cases->is_array()) {
    for (const auto& item : *cases) plan.cases.push_back(case_of(item));
  }
  if (const json* windows = member(root, "extra_windows"); windows && windows->is_array()) {
    // An empty list is kept apart from an absent key: with `[]` the runner opens no extra window
    // but still reads the window list.
    plan.extra_windows.emplace();
    for (const auto& item : *windows) plan.extra_windows->push_back(window_check_of(item));
  }
  plan.quit = bool_of(root, "quit").value_or(true);
  return plan;
}

}  // namespace qm::browser::selftest
