#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace qm::docs {

// Whether a page's action opens a window or a dialog (print, save, open, a new document).
bool opens_window(std::string_view action);

// Whether a page's request for a window comes from the person: each press or key in the calling
// view answers one such request, so a page (or its editor frame) cannot open windows by itself
// nor many for one click. UI thread.
class PersonRequests {
 public:
  virtual ~PersonRequests() = default;
  virtual bool take(const std::string& view_label) = 0;
};

// Over the platform's count of the person's input in each view.
class ViewInputRequests final : public PersonRequests {
 public:
  explicit ViewInputRequests(platform::WindowManager& windows) : windows_(windows) {}
  bool take(const std::string& view_label) override;

 private:
  platform::WindowManager& windows_;
  std::map<std::string, std::uint64_t> used_;  // the last input that answered a request
};

}  // namespace qm::docs
