#pragma once

#include <functional>
#include <string>

#include "platform/dialogs.h"
#include "platform/event_loop.h"

typedef struct _GtkWindow GtkWindow;

namespace qm::platform::gtk {

// File dialogs through GtkFileChooserNative (the desktop portal where there is one), message
// dialogs as GtkMessageDialog. Dialogs are modal, over the window their request names. A dialog
// that goes with its window answers on a later turn of `loop`; once the loop has ended (the
// program's teardown destroys the windows after the askers are gone) it does not answer.
class GtkDialogs final : public Dialogs {
 public:
  // Finds the window of a label; nullptr when there is none.
  using WindowLookup = std::function<GtkWindow*(const std::string& label)>;
  explicit GtkDialogs(platform::EventLoop& loop, WindowLookup windows = {});

  void open_files(OpenFileRequest request,
                  std::function<void(std::vector<std::string>)> on_answer) override;
  void save_file(SaveFileRequest request,
                 std::function<void(std::optional<SavedFile>)> on_answer) override;
  void pick_folder(FolderRequest request,
                   std::function<void(std::optional<std::string>)> on_answer) override;
  void message(MessageRequest request,
               std::function<void(std::optional<std::size_t>)> on_answer) override;

 private:
  GtkWindow* parent(const std::string& label) const;

  platform::EventLoop& loop_;
  WindowLookup windows_;
};

}  // namespace qm::platform::gtk
