#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/url.h"

namespace qm::local {

// The engine reaches the WOPI host at this fixed port, whatever the host's own is.
inline constexpr std::string_view kEngineWopiHost = "127.0.0.1:18000";

// The page address of a document window on the local route.
std::string local_doc_url(std::uint16_t port);

// Whether `url` is the host's own: a running host (`port` not 0), "http", the host exactly
// "127.0.0.1", a port named explicitly and equal to `port`, and no user name or password. The
// path is not looked at.
bool is_local_server_url(const util::Url& url, std::uint16_t port);

// 2n lower-case hexadecimal characters of n bytes from the system's secure random source; none
// when that fails.
std::optional<std::string> random_hex(std::size_t n);

}  // namespace qm::local
