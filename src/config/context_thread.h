#pragma once

#include <pthread.h>

#include <functional>
#include <optional>
#include <ostream>

#include "config/app_context.h"

namespace qm::config {

// Stack size of the thread that builds the context.
inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;
// Exit code of the process when the context cannot be built.
inline constexpr int kContextFailureExit = 101;

// What building on the context thread may be given instead of the real thing (tests).
struct ContextThreadHooks {
  std::function<AppContext(AssetTable)> build = build_context;
  std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)> create_thread =
      pthread_create;
  // Ends the process; when it returns (a test), the call answers nothing.
  std::function<void(int)> exit;
  std::ostream* err = nullptr;  // standard error when null
};

// Builds the context on a new thread with an 8 MiB stack and waits for it. When the thread cannot
// run or the build fails, writes a line on standard error and exits with code 101.
std::optional<AppContext> build_context_on_thread(AssetTable assets,
                                                  const ContextThreadHooks& hooks = {});

}  // namespace qm::config
