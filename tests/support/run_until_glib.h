#pragma once

#include <glib.h>

#include "support/run_until.h"

namespace qm::testing {

// One turn of the default main context, the loop of the real backend: run_until(done,
// main_context_turn, timeout) runs it.
inline bool main_context_turn() {
  return g_main_context_iteration(nullptr, FALSE) != FALSE;
}

}  // namespace qm::testing
