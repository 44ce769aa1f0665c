#include "platform/command_channel.h"

#include <atomic>
#include <cctype>
#include <utility>

namespace qm::platform {

struct Responder::State {
  Deliver deliver;
  std::atomic<bool> done{false};
  ~State() {
    if (!done.exchange(true) && deliver) deliver(false, "no answer");
  }
  void answer(bool ok, std::string text) {
    if (done.exchange(true)) return;
    if (deliver) deliver(ok, std::move(text));
  }
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::resolve(std::string json) const {
  if (state_) state_->answer(true, std::move(json));
}

void Responder::reject(std::string error) const {
  if (state_) state_->answer(false, std::move(error));
}

bool Responder::answered() const {
  return !state_ || state_->done.load();
}

}  // namespace qm::platform

namespace qm::platform {

std::optional<std::string> url_origin(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    if (!ok) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) || scheme == "blob" || scheme == "file")
    return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string host(authority);
  std::string port;
  if (auto c = host.rfind(':'); c != std::string::npos && host.find(']', c) == std::string::npos) {
    port = host.substr(c + 1);
    host.resize(c);
    for (char ch : port)
      if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  return out;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto oa = url_origin(a);
  auto ob = url_origin(b);
  return oa && ob && *oa == *ob;
}

}  // namespace qm::platform

namespace qm::platform {

std::optional<std::string> decode_byte_string(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    // U+F780..U+F7FF is EF 9E 80..EF 9F BF.
    if (end - p < 3 || p[0] != 0xEF || (p[1] != 0x9E && p[1] != 0x9F) || (p[2] & 0xC0) != 0x80)
      return std::nullopt;
    unsigned cp = ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);  // low 12 bits of 0xF7xx
    if (cp < 0x780) return std::nullopt;
    out.push_back(static_cast<char>(cp - 0x700));
    p += 3;
  }
  return out;
}

}  // namespace qm::platform
