#pragma once

#include "util/url.h"

namespace qm::browser {

// A URL of the app origin: the custom scheme with host "localhost", no port and no credentials.
// The http(s) forms of the app host are ordinary loopback URLs on this platform, never the app.
bool is_app_url(const util::Url& url);

}  // namespace qm::browser
