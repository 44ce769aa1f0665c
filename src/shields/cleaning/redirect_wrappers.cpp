/*
 * Compares hosts on whole labels, for matching wrapper rows.
 */
#include "shields/cleaning/redirect_wrappers.h"

namespace qm::shields {

bool host_matches(std::string_view host, std::string_view row_host) {
  if (host == row_host) return true;
  // The strict size test keeps the index below from wrapping around.
  return host.size() > row_host.size() && host.ends_with(row_host) &&
         host[host.size() - row_host.size() - 1] == '.';
}

}  // namespace qm::shields
