#pragma once

// Resources that `$redirect` filters serve in place of a blocked request, read from the
// resource-list JSON ("scriptlets.json"): objects with "name", "aliases", "kind" ({"mime": type}
// or "template"), "content" (base64), "dependencies" and "permission" (0-255).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shields::filters {

struct Resource {
  std::string name;
  std::vector<std::string> aliases;
  // The MIME type for a served resource; empty for a template (a scriptlet, never served).
  std::string mime;
  bool is_template = false;
  std::string content_base64;
  std::vector<std::string> dependencies;
  // Bits a list must carry all of for its filters to use this resource.
  std::uint8_t permission = 0;
};

// None when the text is not a JSON array; entries of the wrong shape are left out.
std::optional<std::vector<Resource>> parse_resources(std::string_view json);

}  // namespace qm::shields::filters
