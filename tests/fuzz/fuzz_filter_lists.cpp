// Filter-list text of any shape: adding it never fails, the engine built from it answers
// consistently, rewrites keep a URL, and the conversion writes rules that are JSON and split
// into lists under the limit.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shields/filters/content_rules.h"
#include "shields/filters/filter_engine.h"
#include "util/url.h"

namespace {

namespace sf = qm::shields::filters;

void check_answer(const sf::CheckResult& r) {
  if (r.important && !r.matched) std::abort();
  if (r.exception && (r.matched || r.important)) std::abort();
  if (r.redirect && (!r.matched || r.redirect->rfind("data:", 0) != 0)) std::abort();
  if (r.rewritten_url && !qm::util::Url::parse(*r.rewritten_url)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the list's permission mask.
  std::uint8_t permission = size ? data[0] : 0;

  sf::FilterSet set;
  set.add_list(text, permission);
  sf::Engine engine(std::move(set));
  engine.use_resources(*sf::parse_resources(
      R"([{"name":"noop.js","aliases":["noopjs"],"kind":{"mime":"application/javascript"},)"
      R"("content":"","permission":1},{"name":"1x1.gif","kind":{"mime":"image/gif"},)"
      R"("content":"R0lGODlhAQABAA=="}])"));

  static const char* kRequests[][3] = {
      {"https://ads.example.com/banner.js?utm_source=x&a=1#f", "https://news.example.org/",
       "script"},
      {"https://www.example.org/?q=a%20b&fbclid=1", "https://www.example.org/", "document"},
      {"https://cdn.example.net/img/1x1.gif", "https://shop.example.co.uk/", "image"},
      {"wss://live.example.com/socket", "", "websocket"},
  };
  for (const auto& r : kRequests) {
    if (auto request = sf::Request::make(r[0], r[1], r[2])) check_answer(engine.check(*request));
  }
  // The input's first line as a URL too, so that patterns meet URLs made of the same bytes.
  std::string_view first = text.substr(0, text.find('\n'));
  if (auto request = sf::Request::make(first, "https://x.example/", "xhr", "POST")) {
    check_answer(engine.check(*request));
  }

  sf::FilterSet debug(true);
  debug.add_list(text, permission);
  sf::Conversion out = sf::convert_to_content_rules(debug);
  if (!out.ok) std::abort();
  for (const sf::ContentRule& rule : out.rules) {
    if (!nlohmann::json::accept(rule.json)) std::abort();
  }
  for (const std::string& list : sf::split_rule_lists(out.rules, 50)) {
    auto parsed = nlohmann::json::parse(list, nullptr, false);
    if (!parsed.is_array() || parsed.size() >= 50) std::abort();
  }
  return 0;
}
