#pragma once

// The origin of a URL as the web view gives it to a document: the one origin that every origin
// and page check of the program compares.

#include <optional>
#include <string>

#include "util/url.h"

namespace qm::util {

// "scheme://host[:port]" as the parser serialises them, with the host in ASCII lower case and no
// port when it is the scheme's default. Where the URL standard (Url::origin) calls the origin of
// other schemes opaque, the web view gives registered schemes a tuple origin, so any URL with a
// non-empty host has one here: "QMAPP://LocalHost/x" is of "qmapp://localhost". A blob: URL has
// the origin of its http(s) inner URL. Nothing for an opaque origin: file: URLs and URLs without
// a host or with an empty one (about:blank, data:, mailto:, qmapp:///x).
std::optional<std::string> url_origin(const Url& url);

}  // namespace qm::util
