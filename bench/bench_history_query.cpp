// The history page's search runs the "history" operation on every key the person types, over a
// history at its limit of 20 000 visits: the whole walk under the history lock, newest first.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "browser/import/import_tools.h"
#include "browser/model/browser.h"
#include "browser/model/op_args.h"
#include "browser/pageops/op_helpers.h"
#include "browser/pageops/page_op_context.h"

namespace {

using namespace qm;

constexpr int kVisits = 20'000;

struct Record {
  Record() : browser(browser::BrowserEnv{host}) {
    auto history = browser.history.lock();
    for (int i = 0; i < kVisits; ++i) {
      const std::string n = std::to_string(i);
      history->push_back({"https://site-" + n + ".example.test/articles/" + n + "?ref=home",
                          "Article " + n + " — the page title as a site sets it",
                          1'700'000'000'000 + i, static_cast<std::uint32_t>(i % 17 + 1)});
    }
  }
  browser::NoRecordHost host;
  browser::Browser browser;
  browser::NoImportTools tools;
};

// The page's own call (limit 500) with a query that matches many, few or no visits.
void BM_HistoryQuery(benchmark::State& state, const std::string& args) {
  static Record record;
  static browser::NoPageOpHost host;
  browser::PageOpContext context{.browser = record.browser,
                                 .import_tools = record.tools,
                                 .host = host,
                                 .tab_label = "btab-1-2",
                                 .window_label = "browser-1",
                                 .is_private = false};
  const nlohmann::json parsed = browser::parse_op_args(args);
  for (auto _ : state) {
    core::Answer answer = browser::pageops::op_history(context, browser::OpArgs(parsed));
    benchmark::DoNotOptimize(answer.text);
  }
}

BENCHMARK_CAPTURE(BM_HistoryQuery, empty, std::string(R"({"q":"","limit":500})"));
BENCHMARK_CAPTURE(BM_HistoryQuery, many, std::string(R"({"q":"article 1","limit":500})"));
BENCHMARK_CAPTURE(BM_HistoryQuery, few, std::string(R"({"q":"site-1999.","limit":500})"));
BENCHMARK_CAPTURE(BM_HistoryQuery, none, std::string(R"({"q":"no such page","limit":500})"));

}  // namespace
