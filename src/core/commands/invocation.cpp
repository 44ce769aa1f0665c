#include "core/commands/invocation.h"

#include "util/text.h"

namespace qm::core {

void Resolver::answer(Answer a) {
  // Let go of the reply once answered, as a moved-from resolver does.
  const platform::Reply r = std::move(reply_);
  if (a.ok) {
    r.resolve(std::move(a.text));
  } else {
    r.reject(std::move(a.text));
  }
}

std::optional<std::string_view> Invocation::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (util::ascii_iequals(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

}  // namespace qm::core
