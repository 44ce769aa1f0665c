#pragma once

#include <string>

namespace qm::docs {

// Told how each local file handed to the documents ended, with the path as it was handed over:
// shown (a window opened or one already showing it came to the front), or not (its dialog is
// up, or the sign-in was asked for instead). UI thread.
class DocOpenWatcher {
 public:
  virtual ~DocOpenWatcher() = default;
  virtual void local_file_settled_main(const std::string& path, bool shown) = 0;
};

}  // namespace qm::docs
