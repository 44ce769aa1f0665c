/*
 * Reads the JSON messages a tab's pages post and turns each into one of three typed reports, or
 * into nothing. parse_keyed_page_report takes the key off first, so that from_json can insist on
 * the exact members of a shape. PageReportBudget works apart from the parsing and counts the
 * reports it is shown by kind.
 */
#include "browser/tabs/page_reports.h"

#include <array>
#include <nlohmann/json.hpp>

#include "util/json_text.h"
#include "util/utf8.h"

namespace qm::browser {
namespace {

using nlohmann::json;

// Has to list every type kRequestCounter sends; a report with another type is dropped whole.
constexpr std::array<std::string_view, 7> kTypes = {
    "script", "image", "sub_frame", "stylesheet", "other", "xmlhttprequest", "ping"};
constexpr std::array<std::string_view, 4> kDrmEvents = {"access", "denied", "challenge", "fail"};

template <std::size_t N>
bool one_of(const std::string& s, const std::array<std::string_view, N>& names) {
  for (auto n : names) {
    if (s == n) return true;
  }
  return false;
}

// A string member of at most `max` characters (UTF-16 code units, as the page counted them).
std::optional<std::string> text(const json& object, const char* key, std::size_t max) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string s = it->get<std::string>();
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    // A character above U+FFFF counts as two, as in the page's own string length, so text the page
    // cut to the limit still passes.
    units += util::utf8_next(s, pos) > 0xFFFF ? 2 : 1;
    if (units > max) return std::nullopt;
  }
  return s;
}

// A missing key does not fail this test: {"u", "t"} passes for u, t, p. The callers' size check
// rules that out.
bool has_only(const json& object, std::initializer_list<const char*> keys) {
  std::size_t known = 0;
  for (const char* k : keys) known += object.count(k);
  return known == object.size();
}

std::optional<PageReport> from_json(const json& m) {
  if (!m.is_object()) return std::nullopt;
  if (m.size() == 3 && has_only(m, {"u", "t", "p"})) {
    auto url = text(m, "u", 2000);
    auto type = text(m, "t", 16);
    // "p" has to be a valid text, but its value is not kept.
    if (!url || url->empty() || !type || !one_of(*type, kTypes) || !text(m, "p", 2000)) {
      return std::nullopt;
    }
    return FailedRequest{std::move(*url), std::move(*type)};
  }
  if (m.size() == 3 && has_only(m, {"drm", "ks", "d"})) {
    auto event = text(m, "drm", 16);
    auto ks = text(m, "ks", 64);
    auto detail = text(m, "d", 120);
    if (!event || !one_of(*event, kDrmEvents) || !ks || !detail) return std::nullopt;
    return DrmReport{std::move(*event), std::move(*ks), std::move(*detail)};
  }
  if (m.size() == 1 && m.contains("probe") && m["probe"].is_object()) {
    return ProbeReport{util::json_text(m["probe"])};
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyedReport> parse_keyed_page_report(std::string_view input) {
  // With exceptions off, malformed input gives a discarded value, which the object test refuses.
  json m = json::parse(input, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  std::string key;
  if (m.contains("k")) {
    auto k = text(m, "k", 64);
    if (!k) return std::nullopt;
    key = std::move(*k);
    // The shapes are matched by exact member count, so a key left in would make each of them fail.
    m.erase("k");
  }
  auto report = from_json(m);
  if (!report) return std::nullopt;
  return KeyedReport{std::move(*report), std::move(key)};
}

bool PageReportBudget::admit(const PageReport& report) {
  // Refused reports are counted too: the 1000th is admitted, the 1001st and later ones are not
  // until reset().
  if (std::holds_alternative<FailedRequest>(report)) return ++failed_ <= kFailedRequests;
  if (std::holds_alternative<DrmReport>(report)) return ++drm_ <= kDrmReports;
  if (std::holds_alternative<ProbeReport>(report)) return ++probes_ <= kProbes;
  return true;
}

}  // namespace qm::browser
