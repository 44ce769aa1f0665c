#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "browser/files/record_json.h"
#include "browser/history/history_file.h"
#include "browser/pageops/history_query.h"
#include "browser/pageops/op_helpers.h"
#include "browser/state/browser.h"

namespace qm::browser::pageops {

namespace {

constexpr std::size_t kDefaultHistoryLimit = 200;
constexpr std::size_t kMaxHistoryLimit = 2000;

std::size_t history_limit(const Json& args) {
  if (!args.is_object()) return kDefaultHistoryLimit;
  auto it = args.find("limit");
  if (it == args.end()) return kDefaultHistoryLimit;
  if (it->is_number_unsigned())
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(it->get<std::uint64_t>(), kMaxHistoryLimit));
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::size_t>(
        std::min<std::int64_t>(it->get<std::int64_t>(), kMaxHistoryLimit));
  return kDefaultHistoryLimit;  // negative, fractional or no number
}

std::int64_t since_arg(const Json& args) {
  if (!args.is_object()) return 0;
  auto it = args.find("since");
  if (it == args.end()) return 0;
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

}  // namespace

core::Answer op_top_sites(PageOpContext& c, const Json&) {
  Json answer = Json::array();
  {
    auto history = c.browser.history.lock();
    for (const TopSite& t : top_sites(*history))
      answer.push_back({{"site", t.site}, {"url", t.url}, {"title", t.title}});
  }
  return json_answer(answer);
}

core::Answer op_history(PageOpContext& c, const Json& args) {
  const std::size_t limit = history_limit(args);
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  {
    auto history = c.browser.history.lock();
    for (const Visit& v : query_history(*history, op_arg_str(args, "q"), limit))
      answer.push_back(visit_json(v));
  }
  return core::Answer::json(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

core::Answer op_history_delete(PageOpContext& c, const Json& args) {
  const std::string url = op_arg_str(args, "url");
  std::erase_if(*c.browser.history.lock(), [&](const Visit& v) { return v.url == url; });
  c.browser.history_dirty = true;
  return null_answer();
}

core::Answer op_history_clear(PageOpContext& c, const Json& args) {
  const std::int64_t since = since_arg(args);
  std::erase_if(*c.browser.history.lock(),
                [&](const Visit& v) { return since <= 0 || v.last >= since; });
  c.browser.history_dirty = true;
  save_history(c.browser);
  return null_answer();
}

}  // namespace qm::browser::pageops
