#pragma once

#include <cstddef>
#include <string>

#include "platform/dialogs.h"

namespace qm::engine {

inline constexpr char kPackWindowLabel[] = "enginepack";
inline constexpr char kPackWindowPage[] = "enginepack.html";
inline constexpr char kPackWindowTitle[] = "Offline Editing Pack";
inline constexpr int kPackWindowWidth = 520;
inline constexpr int kPackWindowHeight = 470;

// The pack window as the desktop shows it. UI thread.
class PackWindowHost {
 public:
  virtual ~PackWindowHost() = default;
  // Shows and focuses "enginepack", or builds it: the app page, the title, 520 × 470, fixed
  // size, a dialog without minimize or maximize, centred. Failures are ignored.
  virtual void open_pack_window() = 0;
  virtual void close_pack_window() = 0;
  // Hands the page the engine status; nothing when the window is not open.
  virtual void send_status(const std::string& status_json) = 0;
};

// The question Remove Pack asks, a dialog of the program's own over the pack window.
platform::MessageRequest remove_question();
// The button of remove_question that confirms.
inline constexpr std::size_t kRemoveButton = 1;

// What the page hook in "enginepack" evaluates for a status.
std::string pack_status_script(const std::string& status_json);

}  // namespace qm::engine
