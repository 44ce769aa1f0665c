#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/commands/invocation.h"

namespace qm::core {

inline constexpr char kForbidden[] = "forbidden";

// Succeeds (nothing) when the caller's current URL is a page of the service origin; otherwise
// "forbidden". Pages of the app origin and of the local document host do not pass.
std::optional<std::string> check_service_page(const Caller& caller);

// `check_service_page`, and the web view's label is exactly `label`.
std::optional<std::string> require_window(const Caller& caller, std::string_view label);

}  // namespace qm::core
