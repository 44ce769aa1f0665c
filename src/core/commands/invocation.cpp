#include "core/commands/invocation.h"

#include "util/text.h"

namespace qm::core {

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    if (responder_) responder_->reject(kNoAnswer);
    responder_ = std::move(other.responder_);
  }
  return *this;
}

Resolver::~Resolver() {
  if (responder_) responder_->reject(kNoAnswer);
}

void Resolver::answer(Answer a) {
  if (!responder_) return;
  const std::unique_ptr<Responder> r = std::move(responder_);
  if (a.ok) {
    r->resolve(std::move(a.text));
  } else {
    r->reject(std::move(a.text));
  }
}

std::optional<std::string_view> Invocation::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (util::ascii_iequals(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

}  // namespace qm::core
