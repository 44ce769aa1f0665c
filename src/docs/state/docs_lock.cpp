/*
 * Keeps one flag per thread, so an attempt to nest two documents' locks aborts before the second
 * mutex is tried.
 */
#include "docs/state/docs_lock.h"

#include <cstdio>
#include <cstdlib>

namespace qm::docs::detail {
namespace {
thread_local bool held = false;
}

void enter_docs_lock() {
  if (held) {
    std::fputs("[docs] two documents locks nested\n", stderr);
    std::abort();
  }
  held = true;
}

void leave_docs_lock() {
  held = false;
}

}  // namespace qm::docs::detail
