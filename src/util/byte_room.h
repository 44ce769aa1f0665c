#pragma once

#include <cstddef>

#include "util/crypto.h"

namespace qm::util {

// Makes room in `out` for `capacity` bytes in all, for appending to. A fresh buffer of several
// megabytes is asked to be backed by huge pages: its first writes then fault 2 MiB at a time
// rather than 4 KiB, which otherwise costs more than the work that fills it.
void reserve_room(Bytes& out, std::size_t capacity);

}  // namespace qm::util
