#pragma once

#include <string>

#include "browser/pageops/page_op_context.h"
#include "core/commands/invocation.h"

namespace qm::browser {

// Runs one operation of the internal pages with its JSON arguments ("null" when there are
// none) and answers its JSON value or its error text. An op it does not know answers
// "forbidden", as a known op from the wrong page does. Runs on the command's task, never on the
// UI thread: some ops wait for UI steps, dialogs or the network.
core::Answer run_page_op(PageOpContext& context, const std::string& op,
                         const std::string& args_json);

}  // namespace qm::browser
