#pragma once

// The origins of this build and the page tests made on them. Every test reads a URL parsed by
// util::Url, as the web view reads it, and compares origins as util::url_origin gives them.

#include <string>

#include "util/url.h"

namespace qm::config {

// The app origin, "qmapp://localhost": the only one, as http and https on the app host are
// ordinary loopback URLs here.
const std::string& app_origin();
// The service origin, "https://" + the service host.
const std::string& service_origin();

// A page of the app origin, without credentials.
bool is_app_page(const util::Url& url);
// A page of the app origin or of the print protocol ("qmprint://localhost"), without credentials.
bool is_local_page(const util::Url& url);
// A page of the service origin or of its "www." form, without credentials. An explicit default
// port is no port; any other port is another origin.
bool is_service_page(const util::Url& url);

}  // namespace qm::config
