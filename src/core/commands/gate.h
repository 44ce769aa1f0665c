#pragma once

#include <string>
#include <string_view>

#include "config/permissions.h"
#include "core/commands/registry.h"

namespace qm::core {

// The text for a call that the table allows but no handler takes.
std::string not_found_refusal(std::string_view command);

// One page call from the command channel: the permission table, applied to the native side's
// identity of the caller (labels from the registry, URL from the committed page), then the
// dispatcher. Every call is answered exactly once.
void handle_page_call(const config::AccessTable& table, CommandRegistry& registry, Invocation call);

}  // namespace qm::core
