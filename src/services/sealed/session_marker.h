#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/sealed/offline_key.h"

namespace qm::services {

// Prefix of the HMAC key derivation; a constant of the marker format.
inline constexpr std::string_view kSessionMarkerLabel = "qm.session-marker";
static_assert(kSessionMarkerLabel.size() == 17);

// The text kept in the credential store under "docs-offline-session".
using SessionMarker = std::string;

// SHA-256 of the label followed by the offline key.
util::Sha256Digest session_marker_key(const OfflineKey& offline_key);

// "<cookie digest>.<until>.<signature>": the digest is the lower-case hex SHA-256 of the cookie
// header (empty without one), until is Unix milliseconds, the signature is the unpadded base64url
// HMAC-SHA256 of everything before the last ".".
SessionMarker make_session_marker(const OfflineKey& offline_key,
                                  std::optional<std::string_view> cookie_header,
                                  std::int64_t until_ms);

struct SessionMarkerCheck {
  bool valid = false;  // well formed, signed under this key, and now < until
  // Present whenever the signature and until are good, also once the marker has expired.
  std::optional<std::int64_t> until_ms;
};

SessionMarkerCheck verify_session_marker(const OfflineKey& offline_key, std::string_view marker,
                                         std::int64_t now_ms);

}  // namespace qm::services
