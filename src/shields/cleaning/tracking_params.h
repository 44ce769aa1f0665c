#pragma once

#include <array>
#include <string_view>

namespace qm::shields {

// Query parameters that only identify a click or a campaign; names beginning "utm_" too.
inline constexpr std::array<std::string_view, 24> kTrackingParams = {
    "fbclid",  "gclid",      "gclsrc", "dclid",  "gbraid", "wbraid",    "msclkid",     "mc_eid",
    "mc_cid",  "igshid",     "yclid",  "_hsenc", "_hsmi",  "mkt_tok",   "oly_anon_id", "oly_enc_id",
    "vero_id", "rb_clickid", "s_cid",  "twclid", "ttclid", "li_fat_id", "epik",        "srsltid"};

// False for a tracking parameter (the name compared ASCII-lower-cased), true for any other.
bool keep_query_param(std::string_view name);

}  // namespace qm::shields
