#pragma once

namespace qm::util {

// Gives the free pages of every malloc arena back to the system. A large transient (a list
// rebuild, a parse of tens of megabytes) is freed into its thread's arena, which keeps the pages
// for that thread alone; the process would hold them for good. Takes each arena's lock in turn,
// so call it off the UI thread, once the transient is gone.
void return_free_memory();

}  // namespace qm::util
