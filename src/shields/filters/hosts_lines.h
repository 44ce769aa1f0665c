#pragma once

// Lines of a hosts file ("0.0.0.0 ads.example.com"): each name blocks its host and subdomains.
// Internal to the engine.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shields::filters {

// Lower-case letters, digits, "-", "_" and inner dots: a name no filter pattern reads as more.
bool is_plain_host_name(std::string_view name);

// The names such a line maps to the null address, lower-cased, without the machine's own names
// ("localhost"...) and names that could not be written as a `||name^` filter; none when the line
// is not a hosts-file line.
std::optional<std::vector<std::string>> hosts_line_names(std::string_view line);

}  // namespace qm::shields::filters
