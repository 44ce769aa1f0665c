/*
 * Asks the engine where its editor page lives and remembers the answer.
 * EngineDiscovery::editor_path returns the kept path or does one HTTP exchange, whose body
 * discovery_path searches as plain text, without an XML parser.
 */
#include "local/proxy/engine_discovery.h"

#include <chrono>

#include "local/proxy/engine_exchange.h"
#include "util/utf8.h"

namespace qm::local {

// A value ending in "/docs/browser/ab1/page.html?x=1" gives "/docs/browser/ab1/page.html". Only
// the first urlsrc counts: when it lacks "/docs/browser/", later ones are not tried.
std::optional<std::string> discovery_path(std::string_view body) {
  const std::string text = util::utf8_valid(body);
  constexpr std::string_view kMark = "urlsrc=\"";
  const std::size_t start = text.find(kMark);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t value = start + kMark.size();
  const std::size_t quote = text.find('"', value);
  if (quote == std::string::npos) return std::nullopt;
  const std::string_view url = std::string_view(text).substr(value, quote - value);
  const std::size_t at = url.find("/docs/browser/");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view path = url.substr(at);
  return std::string(path.substr(0, path.find('?')));
}

std::optional<std::string> EngineDiscovery::editor_path(std::uint16_t engine_port) {
  {
    std::lock_guard lock(mutex_);
    if (path_) return path_;
  }
  // The Host header names this host's port, while the connection goes to engine_port.
  const std::string head =
      "GET /docs/hosting/discovery HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_port_) +
      "\r\nConnection: close\r\n\r\n";
  const auto answer = engine_http_request(engine_port, head, {}, std::chrono::seconds(20));
  if (!answer || answer->status != 200) return std::nullopt;
  auto path = discovery_path(answer->body);
  if (!path) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Two threads may both have asked; the first path stored stays, and both return it.
  if (!path_) path_ = std::move(path);
  return path_;
}

}  // namespace qm::local
