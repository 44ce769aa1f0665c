// Parse, serialize, parse again: the second parse must give the same href. The input may carry a
// base URL after its first line feed (line feeds never matter to a URL otherwise).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/form_urlencoded.h"
#include "util/url.h"

namespace {

void check_stable(const qm::util::Url& url) {
  std::string href = url.href();
  for (char c : href) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\t' || c == '\n' || c == '\r') abort();
  }
  auto again = qm::util::Url::parse(href);
  if (!again || again->href() != href || again->origin() != url.origin()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view input = text.substr(0, text.find('\n'));
  std::optional<qm::util::Url> base;
  if (input.size() < text.size()) {
    base = qm::util::Url::parse(text.substr(input.size() + 1));
    if (base) check_stable(*base);
  }
  auto url = qm::util::Url::parse(input, base ? &*base : nullptr);
  if (url) check_stable(*url);

  auto pairs = qm::util::form_urlencoded_parse(input);
  if (qm::util::form_urlencoded_parse(qm::util::form_urlencoded_serialize(pairs)) != pairs) abort();
  return 0;
}
