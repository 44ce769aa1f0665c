#pragma once

#include <cstddef>
#include <string>

#include "util/result.h"

namespace qm::docs {

// 2n lower-case hex characters from n secure random bytes (n at most 32). Fails when the random
// source fails: a handle is the only secret of a document's commands, so no clock digest stands
// in for it.
util::Result<std::string> random_hex_token(std::size_t n);

}  // namespace qm::docs
