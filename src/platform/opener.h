#pragma once

#include <string>

#include "util/result.h"

namespace qm::platform {

// Hands URLs and files to the applications the person chose for them. Call on the UI thread.
// Callers decide beforehand whether a URL may leave the app; nothing here filters.
class Opener {
 public:
  virtual ~Opener() = default;

  virtual util::Status open_url(const std::string& url) = 0;
  virtual util::Status open_file(const std::string& path) = 0;
  // Shows the file selected in the file manager; where no file manager takes the request, the
  // containing folder is opened instead (the fallback runs later, without a second answer).
  virtual util::Status reveal_file(const std::string& path) = 0;
  // Best effort: the desktop's page for choosing default applications.
  virtual util::Status open_default_apps_settings() = 0;
};

}  // namespace qm::platform
