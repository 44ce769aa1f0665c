#pragma once

#include <string_view>

#include "core/commands/invocation.h"
#include "util/result.h"

namespace qm::core {

inline constexpr char kForbidden[] = "forbidden";

// Succeeds when the caller's current URL is a page of the service origin; otherwise
// "forbidden". Pages of the app origin and of the local document host do not pass.
util::Status check_service_page(const Caller& caller);

// `check_service_page`, and the web view's label is exactly `label`.
util::Status require_window(const Caller& caller, std::string_view label);

}  // namespace qm::core
