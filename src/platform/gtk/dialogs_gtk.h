#pragma once

#include "platform/dialogs.h"

namespace qm::platform::gtk {

// File dialogs through GtkFileChooserNative (the desktop portal where there is one), message
// dialogs as GtkMessageDialog. Dialogs are modal and have no parent window.
class GtkDialogs final : public Dialogs {
 public:
  void open_files(OpenFileRequest request,
                  std::function<void(std::vector<std::string>)> on_answer) override;
  void save_file(SaveFileRequest request,
                 std::function<void(std::optional<std::string>)> on_answer) override;
  void pick_folder(FolderRequest request,
                   std::function<void(std::optional<std::string>)> on_answer) override;
  void message(MessageRequest request,
               std::function<void(std::optional<std::size_t>)> on_answer) override;
};

}  // namespace qm::platform::gtk
