#include "util/free_memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace qm::util {

void return_free_memory() {
  // __GLIBC__ comes with the libc header above.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace qm::util
