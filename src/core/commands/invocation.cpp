#include "core/commands/invocation.h"

namespace qm::core {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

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
    if (iequal(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

}  // namespace qm::core
