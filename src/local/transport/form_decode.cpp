/*
 * Hands form-encoded bytes straight to the shared decoder in util.
 */
#include "local/transport/form_decode.h"

#include "util/form_urlencoded.h"

namespace qm::local {

std::string form_decode(std::string_view bytes) {
  return util::form_urlencoded_decode(bytes);
}

}  // namespace qm::local
