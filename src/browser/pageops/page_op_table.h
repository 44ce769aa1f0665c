#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "browser/model/op_args.h"
#include "browser/pageops/page_op_context.h"
#include "core/commands/invocation.h"

namespace qm::browser {

// The internal pages' operations, each declared once: its name, the pages that may call it and
// its handler.
inline constexpr std::string_view kEveryPage = "*";

struct PageOpRow {
  std::string_view name;
  std::array<std::string_view, 2> pages;  // kEveryPage, or one or two page names
  core::Answer (*handler)(PageOpContext& context, const OpArgs& args);
};

std::span<const PageOpRow> page_op_rows();

// Whether the internal page `page` may call `op` (both compared byte for byte). An unknown op, a
// known op from another page and a page that is none of the six alike answer false.
bool page_op_allowed(std::string_view op, std::string_view page);

// Runs one op with its JSON arguments ("null" when there are none) and answers its JSON value
// or its error text; an op that is no row answers "forbidden", as a known op from the wrong page
// does. The caller has checked the page. Runs on the command's task, never on the UI thread:
// some ops wait for UI steps, dialogs or the network.
core::Answer run_page_op(PageOpContext& context, std::string_view op, const std::string& args_json);

}  // namespace qm::browser
