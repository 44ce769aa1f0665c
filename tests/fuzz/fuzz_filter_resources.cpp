// Resource-list JSON of any shape: what parses is a resource an engine can serve, and a
// redirect to it is a data: URL of its own type and content.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shields/filters/filter_engine.h"
#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sf = qm::shields::filters;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto resources = sf::parse_resources(text);
  if (!resources) return 0;
  std::string list;
  for (const sf::Resource& r : *resources) {
    if (r.name.empty() || (r.is_template == !r.mime.empty())) std::abort();
    if (r.mime.find_first_of(";,") != std::string::npos) std::abort();
    if (!qm::util::base64_decode(r.content_base64)) std::abort();
    if (r.name.find_first_of(",$\n") == std::string::npos) {
      list += "||a.example^$image,redirect=" + r.name + "\n";
    }
  }
  sf::FilterSet set;
  set.add_list(list, 0xff);
  sf::Engine engine(std::move(set));
  engine.use_resources(*resources);
  auto request = sf::Request::make("https://a.example/x.gif", "https://p.example/", "image");
  if (!request) std::abort();
  sf::CheckResult r = engine.check(*request);
  if (r.redirect) {
    bool known = false;
    for (const sf::Resource& res : *resources) {
      known = known || *r.redirect == "data:" + res.mime + ";base64," + res.content_base64;
    }
    if (!known) std::abort();
  }
  return 0;
}
