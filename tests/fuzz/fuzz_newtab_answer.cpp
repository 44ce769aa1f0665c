// The new-tab page's hero and today answers come from the network and may be anything. The
// first byte says which bodies are present and where the hero body ends; the rest are the
// bodies. The answer must always be JSON of the fixed shape, and the hero picture must never
// come from another host.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/pageops/newtab_answer.h"

namespace {

constexpr char kOrigin[] = "https://localhost";

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = rest.find('\0');
  qm::browser::NewtabBodies bodies;
  if (data[0] & 1) bodies.hero = std::string(rest.substr(0, cut));
  if ((data[0] & 2) && cut != std::string_view::npos)
    bodies.today = std::string(rest.substr(cut + 1));

  const std::string text =
      qm::browser::newtab_answer(data[0] & 4, qm::browser::Settings{}, kOrigin, bodies);
  const auto answer = nlohmann::json::parse(text, nullptr, false);
  check(!answer.is_discarded() && answer.is_object() && answer.size() == 4);
  check(answer["private"].is_boolean() && answer["settings"].is_object());
  const auto& hero = answer["hero"];
  check(hero.is_null() || (hero.is_object() && hero.size() == 5));
  if (hero.is_object() && !hero["src"].is_null()) {
    const std::string src = hero["src"];
    const std::string prefix = std::string(kOrigin) + "/";
    check(src.starts_with(prefix) && src.size() > prefix.size() - 1 &&
          (src.size() == prefix.size() || src[prefix.size()] != '/'));
  }
  if (!bodies.hero) check(hero.is_null());
  if (!bodies.today) check(answer["today"].is_null());
  return 0;
}
