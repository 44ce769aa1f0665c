// A local connection sends whatever it likes: reading its head, a chunked body, a form-encoded
// text or a path never fails, and what comes out keeps the shape the routes rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "local/routes/engine_paths.h"
#include "local/transport/chunked.h"
#include "local/transport/form_decode.h"
#include "local/transport/local_request.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::local;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const LocalRequest r = parse_request_head(std::string(text), {});
  if (r.method.find(' ') != std::string::npos || r.path.find('?') != std::string::npos ||
      r.path.find(' ') != std::string::npos)
    std::abort();
  for (const auto& [name, value] : r.headers) {
    if (name.find(':') != std::string::npos || qm::util::utf8_valid(value) != value) std::abort();
  }
  for (const auto& [name, value] : r.query) {
    if (qm::util::utf8_valid(name) != name || qm::util::utf8_valid(value) != value) std::abort();
  }

  const ChunkedBody chunked = parse_chunked(text);
  if (chunked.body.size() > size) std::abort();
  if (chunked.state != ChunkedBody::State::complete && !chunked.body.empty()) std::abort();

  const std::string decoded = form_decode(text);
  if (qm::util::utf8_valid(decoded) != decoded) std::abort();

  // A normalized path has no empty, "." or ".." segment left to climb with.
  if (const auto path = normalized_path(text)) {
    if (!path->starts_with('/') || path->find("//") != std::string::npos ||
        path->find("/../") != std::string::npos || path->find("/./") != std::string::npos ||
        path->ends_with("/..") || path->find('\\') != std::string::npos)
      std::abort();
  }
  return 0;
}
