/*
 * Answers the pages' history and top-site requests and carries out their deletions. Reads copy
 * what they need under the history lock and turn it into text after releasing it. Deletion by URL
 * edits the list here and flags it dirty, while clearing by time is left to clear_history_since.
 */
#include <cstdint>
#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/pageops/history_query.h"
#include "browser/pageops/op_helpers.h"
#include "browser/storage/persistence.h"
#include "browser/storage/record_json.h"
#include "util/json_text.h"

namespace qm::browser::pageops {

namespace {

constexpr std::size_t kDefaultHistoryLimit = 200;
constexpr std::size_t kMaxHistoryLimit = 2000;

std::size_t history_limit(const OpArgs& args) {
  const auto limit = args.count("limit");
  if (!limit) return kDefaultHistoryLimit;  // negative, fractional or no number
  // The minimum is taken in 64 bits before narrowing, so a huge number cannot wrap: 5000 becomes
  // 2000. A limit of 0 stays 0 and gives an empty list.
  return static_cast<std::size_t>(std::min<std::uint64_t>(*limit, kMaxHistoryLimit));
}

// A "since" above the range of the stamps reads as none.
std::int64_t since_arg(const OpArgs& args) {
  return args.integer("since").value_or(0);
}

}  // namespace

core::Answer op_top_sites(PageOpContext& c, const OpArgs&) {
  Json answer = Json::array();
  {
    auto history = c.browser.history.lock();
    for (const TopSite& t : top_sites(*history))
      answer.push_back({{"site", t.site}, {"url", t.url}, {"title", t.title}});
  }
  return json_answer(answer);
}

core::Answer op_history(PageOpContext& c, const OpArgs& args) {
  const std::size_t limit = history_limit(args);
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  {
    auto history = c.browser.history.lock();
    for (const Visit& v : query_history(*history, args.text("q"), limit))
      answer.push_back(visit_json(v));
  }
  return core::Answer::json(util::json_text(answer));
}

core::Answer op_history_delete(PageOpContext& c, const OpArgs& args) {
  const std::string url = args.text("url");
  // The temporary lock lives to the end of this statement, so it covers the whole erase. Every
  // visit with exactly this URL goes.
  std::erase_if(*c.browser.history.lock(), [&](const Visit& v) { return v.url == url; });
  c.browser.history_dirty = true;
  return null_answer();
}

core::Answer op_history_clear(PageOpContext& c, const OpArgs& args) {
  clear_history_since(c.browser, since_arg(args));
  return null_answer();
}

}  // namespace qm::browser::pageops
