#include "browser/pageops/browser_page_ops.h"

#include <utility>

#include "browser/pageops/page_op_table.h"

namespace qm::browser {

BrowserPageOps::BrowserPageOps(std::function<Browser&()> browser, ImportTools& import_tools,
                               PageOpActions actions)
    : browser_(std::move(browser)), import_tools_(import_tools), actions_(std::move(actions)) {}

core::Answer BrowserPageOps::run(const PageCall& call) {
  PageOpContext context{browser_(),  import_tools_,   call.tab,
                        call.window, call.is_private, actions_};
  return run_page_op(context, call.op, call.args_json);
}

}  // namespace qm::browser
