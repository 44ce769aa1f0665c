#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace qm::platform::fake {

// Answers for one kind of dialog: given in advance, or later to a request that waits.
template <typename Answer>
class DialogAnswers {
 public:
  using Callback = std::function<void(Answer)>;

  void queue(Answer a) { queued_.push_back(std::move(a)); }
  // Answers the oldest waiting request; false when none waits.
  bool answer(Answer a) {
    if (waiting_.empty()) return false;
    auto callback = std::move(waiting_.front());
    waiting_.pop_front();
    callback(std::move(a));
    return true;
  }
  std::size_t waiting() const { return waiting_.size(); }

  void request(Callback callback) {
    if (queued_.empty()) {
      waiting_.push_back(std::move(callback));
      return;
    }
    Answer a = std::move(queued_.front());
    queued_.pop_front();
    callback(std::move(a));
  }

 private:
  std::deque<Answer> queued_;
  std::deque<Callback> waiting_;
};

// A save answer of the path alone (no type chosen); none for none.
inline std::optional<SavedFile> saved_path(std::optional<std::string> path) {
  if (!path) return std::nullopt;
  return SavedFile{std::move(*path)};
}

// Records every dialog request. A request whose kind has a queued answer is answered at once,
// inside the call; otherwise it waits for the test's answer.
class FakeDialogs final : public Dialogs {
 public:
  std::vector<OpenFileRequest> open_requests;
  std::vector<SaveFileRequest> save_requests;
  std::vector<FolderRequest> folder_requests;
  std::vector<MessageRequest> message_requests;

  DialogAnswers<std::vector<std::string>> open_answers;
  DialogAnswers<std::optional<SavedFile>> save_answers;
  DialogAnswers<std::optional<std::string>> folder_answers;
  DialogAnswers<std::optional<std::size_t>> message_answers;

  void open_files(OpenFileRequest request,
                  std::function<void(std::vector<std::string>)> on_answer) override {
    open_requests.push_back(std::move(request));
    open_answers.request(std::move(on_answer));
  }
  void save_file(SaveFileRequest request,
                 std::function<void(std::optional<SavedFile>)> on_answer) override {
    save_requests.push_back(std::move(request));
    save_answers.request(std::move(on_answer));
  }
  void pick_folder(FolderRequest request,
                   std::function<void(std::optional<std::string>)> on_answer) override {
    folder_requests.push_back(std::move(request));
    folder_answers.request(std::move(on_answer));
  }
  void message(MessageRequest request,
               std::function<void(std::optional<std::size_t>)> on_answer) override {
    message_requests.push_back(std::move(request));
    message_answers.request(std::move(on_answer));
  }
};

}  // namespace qm::platform::fake
