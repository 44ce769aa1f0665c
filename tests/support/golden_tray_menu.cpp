/*
 * Reads the expected tray menu line by line, skipping blank lines and "#" comments, and keeps the
 * file's order.
 */
#include "support/golden_tray_menu.h"

#include <fstream>
#include <stdexcept>

namespace qm::testing {

std::vector<GoldenTrayEntry> golden_tray_menu() {
  const std::string path = QM_TEST_DATA_DIR "/tray_menu.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<GoldenTrayEntry> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    if (line == "---") {
      out.push_back({"", line});
      continue;
    }
    const auto tab = line.find('\t');
    // A tab in first place would mean an empty id, which is reserved for separators.
    if (tab == std::string::npos || tab == 0) throw std::runtime_error(path + ": " + line);
    out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

}  // namespace qm::testing
