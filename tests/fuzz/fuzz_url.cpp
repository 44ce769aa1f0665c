// Parse, serialize, parse again: the second parse must give the same href. Line feeds never matter
// to a URL, so they split the input into the URL, a base URL, and a setter (first byte) with its
// value; a URL changed by a setter must be just as stable.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/form_urlencoded.h"
#include "util/url.h"

namespace {

using qm::util::Url;

void check_stable(const Url& url) {
  std::string href = url.href();
  for (char c : href) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\t' || c == '\n' || c == '\r') abort();
  }
  auto again = Url::parse(href);
  if (!again || again->href() != href || again->origin() != url.origin()) abort();
}

std::string_view next_line(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

void apply_setter(Url& url, std::string_view line) {
  if (line.empty()) return;
  std::string_view value = line.substr(1);
  switch (static_cast<unsigned char>(line[0]) % 10) {
    case 0:
      url.set_href(value);
      break;
    case 1:
      url.set_protocol(value);
      break;
    case 2:
      url.set_username(value);
      break;
    case 3:
      url.set_password(value);
      break;
    case 4:
      url.set_host(value);
      break;
    case 5:
      url.set_hostname(value);
      break;
    case 6:
      url.set_port(value);
      break;
    case 7:
      url.set_pathname(value);
      break;
    case 8:
      url.set_search(value);
      break;
    default:
      url.set_hash(value);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view input = next_line(text);
  bool has_base = !text.empty();
  std::string_view base_text = next_line(text);
  std::string_view setter = text;

  std::optional<Url> base;
  if (has_base) {
    base = Url::parse(base_text);
    if (base) check_stable(*base);
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  if (url) {
    check_stable(*url);
    apply_setter(*url, setter);
    check_stable(*url);
  }

  auto pairs = qm::util::form_urlencoded_parse(input);
  if (qm::util::form_urlencoded_parse(qm::util::form_urlencoded_serialize(pairs)) != pairs) abort();
  return 0;
}
