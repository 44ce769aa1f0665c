#pragma once

// The lists the filter benchmarks run on: EasyList and EasyPrivacy from the Debian package the
// set-up installs.

#include <fstream>
#include <sstream>
#include <string>

#define QM_EASYLIST_DIR "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/"

namespace qm::bench {

inline std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qm::bench
