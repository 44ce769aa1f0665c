#pragma once

#include <string>
#include <vector>

namespace qm::testing {

// One entry of the tray menu as the tray host shows it: the id (empty for a separator) and the
// text with the host's marks (" [disabled]", " [ ]", " [x]", " >"; "---" for a separator).
struct GoldenTrayEntry {
  std::string id;
  std::string shown;
};

// The tray menu at first start, from tests/data/tray_menu.txt. Throws when the file is missing
// or a line is not "id<tab>text", so that a broken file fails the test instead of matching.
std::vector<GoldenTrayEntry> golden_tray_menu();

}  // namespace qm::testing
