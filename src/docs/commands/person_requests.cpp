/*
 * Sorts out the actions that open a window, and lets each new input serial of a view answer one
 * request.
 */
#include "docs/commands/person_requests.h"

#include <array>

#include "platform/web_view.h"

namespace qm::docs {

bool opens_window(std::string_view action) {
  static constexpr std::array<std::string_view, 6> kOpening = {"print",      "save_as", "save_copy",
                                                               "export_pdf", "open",    "new"};
  for (std::string_view a : kOpening) {
    if (a == action) return true;
  }
  return false;
}

bool ViewInputRequests::take(const std::string& view_label) {
  platform::WebView* view = windows_.web_view(view_label);
  if (!view) return false;
  const std::uint64_t input = view->input_serial();
  std::uint64_t& used = used_[view_label];
  // Serial 0 never counts. With 7 stored, another request at 7 is refused; one at 8 passes and
  // stores 8.
  if (input == 0 || input <= used) return false;
  used = input;
  return true;
}

}  // namespace qm::docs
