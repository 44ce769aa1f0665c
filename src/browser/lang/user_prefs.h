#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "util/http_client.h"

namespace qm::browser {

// GET origin + "/v1/me/prefs" with the cookie header, within 10 s: the parsed body of a 2xx
// answer, otherwise null (no answer, another status, a body that is not JSON).
nlohmann::json fetch_user_prefs(util::HttpClient& client, const std::string& service_origin,
                                const std::string& cookie);

// PUT {"lang": code} to origin + "/v1/me/prefs" with the cookie header, within 10 s; the
// answer is not looked at.
void put_user_lang(util::HttpClient& client, const std::string& service_origin,
                   const std::string& cookie, const std::string& code);

}  // namespace qm::browser
