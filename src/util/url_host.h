#pragma once

// Host parsing of the URL parser (domains with IDNA, IPv4, IPv6, opaque hosts); used by url.cpp.

#include <optional>
#include <string>
#include <string_view>

namespace qm::util::url_detail {

// The serialized host, or none when the input is not a valid host. Special URLs get domain, IPv4
// and IPv6 parsing; other URLs get IPv6 or an opaque host.
std::optional<std::string> parse_host(std::string_view input, bool special);

// UTS 46 ToASCII (non-transitional, no hyphen or length checks) plus the URL rules for domains.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace qm::util::url_detail
