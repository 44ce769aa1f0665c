// The one-pass reads of network URLs must agree with the full parse on every input: the same
// failure, or the same URL part by part. A line feed splits the input from a base URL.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "util/url.h"
#include "util/url_parser.h"

namespace {

using qm::util::Url;

bool same(const Url& a, const Url& b) {
  return a.href() == b.href() && a.scheme() == b.scheme() && a.username() == b.username() &&
         a.password() == b.password() && a.has_host() == b.has_host() &&
         a.hostname() == b.hostname() && a.port_number() == b.port_number() &&
         a.pathname() == b.pathname() && a.query() == b.query() && a.fragment() == b.fragment() &&
         a.has_opaque_path() == b.has_opaque_path() && a.is_special() == b.is_special();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  const std::string_view input = text.substr(0, split);
  std::optional<Url> base;
  if (split != std::string_view::npos) {
    base = Url::parse(text.substr(split + 1));
    if (!base) return 0;
  }
  const Url* against = base ? &*base : nullptr;
  auto url = Url::parse(input, against);
  auto full = qm::util::UrlParser::parse_full(input, against);
  if (url.has_value() != full.has_value() || (url && !same(*url, *full))) abort();
  return 0;
}
