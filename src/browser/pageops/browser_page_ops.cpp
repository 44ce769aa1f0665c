/*
 * Builds a fresh context for each page call and passes it on with the op's name and unparsed
 * arguments. The import tools and host are held by reference and must outlive this object.
 */
#include "browser/pageops/browser_page_ops.h"

#include <utility>

#include "browser/pageops/page_op_table.h"

namespace qm::browser {

BrowserPageOps::BrowserPageOps(std::function<Browser&()> browser, ImportTools& import_tools,
                               PageOpHost& host)
    : browser_(std::move(browser)), import_tools_(import_tools), host_(host) {}

core::Answer BrowserPageOps::run(const PageCall& call) {
  PageOpContext context{browser_(), import_tools_, host_, call.tab, call.window, call.is_private};
  return run_page_op(context, call.op, call.args_json);
}

}  // namespace qm::browser
