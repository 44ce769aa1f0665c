/*
 * Builds and recognises the host's own loopback addresses, and makes random hexadecimal strings.
 */
#include "local/transport/local_urls.h"

#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::local {

std::string local_doc_url(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/desktop/doc";
}

bool is_local_server_url(const util::Url& url, std::uint16_t port) {
  // Parsed parts are compared rather than a text prefix, so port 8080 does not pass for 808.
  return port != 0 && url.scheme() == "http" && url.hostname() == "127.0.0.1" &&
         url.port_number() == port && !url.has_credentials();
}

std::optional<std::string> random_hex(std::size_t n) {
  const auto bytes = util::random_bytes(n);
  if (!bytes) return std::nullopt;
  return util::hex_lower(*bytes);
}

}  // namespace qm::local
