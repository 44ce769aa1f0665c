#pragma once

// `!#if` conditions of filter lists, read against this engine's fixed environment: the lists'
// own browser-extension identifiers "env_chromium" and "ext_ublock" hold, every other one fails.

#include <string_view>

namespace qm::shields::filters {

// The expression after "!#if ": identifiers, "!", "&&", "||" and parentheses. A malformed
// expression is false, so that its block is left out.
bool list_condition_holds(std::string_view expression);

}  // namespace qm::shields::filters
