#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_table.h"

namespace qm::services {

struct AppResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (exact), or nothing.
  const std::string* header(std::string_view name) const;
};

// Fills the buffer from a secure random source; false when it cannot.
using RandomSource = std::function<bool(std::uint8_t* out, std::size_t size)>;
bool secure_random(std::uint8_t* out, std::size_t size);

// The table key that a request for the app origin names (query and fragment cut, one trailing
// "/" removed, percent-decoded, empty components dropped; the empty path is "/index.html").
std::string app_asset_key(std::string_view request);

// The answer of the app origin to one request (a full "qmapp://localhost/..." URL or its path).
// HTML pages carry the policy with the script hashes and a fresh nonce for each style element;
// when no nonce can be made the answer is status 500.
AppResponse serve_app_page(const config::AssetTable& assets, std::string_view csp,
                           std::string_view request, const RandomSource& random = secure_random);

}  // namespace qm::services
