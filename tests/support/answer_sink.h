#pragma once

// A call's resolver for tests that run commands without a page: the answer goes to a sink.

#include <functional>
#include <string>
#include <utility>

#include "core/commands/invocation.h"
#include "platform/command_channel.h"

namespace qm::testing {

inline core::Resolver resolver_to(std::function<void(core::Answer)> sink) {
  return core::Resolver(platform::Reply([sink = std::move(sink)](bool ok, std::string text) {
    sink(ok ? core::Answer::json(std::move(text)) : core::Answer::error(std::move(text)));
  }));
}

}  // namespace qm::testing
