/*
 * Turns an op name and its arguments into one handler call. The text overload parses the arguments
 * and passes them to the JSON one, which finds the row, gathers the references the handler needs
 * and pushes the window's state afterwards if the row says so.
 */
#include "browser/commands/chrome_ops.h"

#include <nlohmann/json.hpp>

#include "browser/commands/chrome_op_table.h"
#include "browser/model/browser.h"
#include "browser/model/op_args.h"
#include "browser/state/browser_state.h"

namespace qm::browser {

ChromeOps::ChromeOps(BrowserStateHolder& state, ChromeHost& host, BrowserOutside& outside,
                     Suggester& suggester, util::WorkerPool& pool, std::string app_version)
    : state_(state),
      host_(host),
      outside_(outside),
      suggester_(suggester),
      pool_(pool),
      app_version_(std::move(app_version)) {}

core::Answer ChromeOps::run(const std::string& window, const std::string& op,
                            const std::string& args_json) {
  return run(window, op, parse_op_args(args_json));
}

core::Answer ChromeOps::run(const std::string& window, const std::string& op,
                            const nlohmann::json& args) {
  const ChromeOpRow* row = find_chrome_op(op);
  if (!row) return core::Answer::error("unknown op " + op);
  auto browser = state_.browser_state();
  const OpArgs reader(args);
  // The call holds only references, some to locals of this function, so work that outlives the
  // handler must copy what it needs.
  const ChromeCall call{*browser, host_, outside_, suggester_, pool_, app_version_, window, reader};
  core::Answer answer = row->handler(call);
  // Decided by the row alone: an error answer is followed by the push too.
  if (row->pushes_state) browser->env.host.push_chrome_state(*browser, window);
  return answer;
}

}  // namespace qm::browser
