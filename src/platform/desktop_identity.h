#pragma once

#include <string>
#include <vector>

namespace qm::platform {

// What the desktop knows the program by. The build's configuration fills it in; the backends
// name their desktop entries, bus names, keyring entries and folders after it and write none of
// it again.
struct DesktopIdentity {
  std::string id;                         // reverse-DNS identifier, e.g. "com.quillmark.desktop"
  std::string name;                       // the product name a person sees
  std::vector<std::string> link_schemes;  // schemes whose links the desktop hands the program
};

}  // namespace qm::platform
