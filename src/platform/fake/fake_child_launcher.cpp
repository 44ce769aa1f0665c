/*
 * Stands in for real child programs: spawn starts nothing, but records the call and hands out
 * process, input and output handles that share one FakeChild. Text given to say comes out of the
 * output handle, and what the program writes collects in the child. The child's mutex guards that
 * state, and its condition variable wakes blocked readers and waiters to look again.
 */
#include "platform/fake/fake_child_launcher.h"

#include <algorithm>
#include <cstring>

namespace qm::platform::fake {
namespace {

class Process final : public ChildProcess {
 public:
  Process(std::shared_ptr<FakeChild> child, int id) : child_(std::move(child)), id_(id) {}
  int id() const override { return id_; }
  bool exited() override { return child_->ended(); }
  void wait() override { child_->wait_exit(); }

 private:
  std::shared_ptr<FakeChild> child_;
  int id_;
};

class Input final : public ChildInput {
 public:
  explicit Input(std::shared_ptr<FakeChild> child) : child_(std::move(child)) {}
  // Dropping the handle closes the input but does not end the child; only end() does that.
  ~Input() override { child_->close_input(); }
  bool write(std::string_view text) override { return child_->write_input(text); }

 private:
  std::shared_ptr<FakeChild> child_;
};

class Output final : public ChildOutput {
 public:
  explicit Output(std::shared_ptr<FakeChild> child) : child_(std::move(child)) {}
  std::size_t read(std::span<char> into) override { return child_->read_output(into); }

 private:
  std::shared_ptr<FakeChild> child_;
};

}  // namespace

void FakeChild::say(const std::string& text) {
  std::lock_guard lock(mu_);
  output_ += text;
  changed_.notify_all();
}

void FakeChild::end() {
  std::lock_guard lock(mu_);
  ended_ = true;
  changed_.notify_all();
}

std::string FakeChild::input() const {
  std::lock_guard lock(mu_);
  return input_;
}

bool FakeChild::input_closed() const {
  std::lock_guard lock(mu_);
  return input_closed_;
}

bool FakeChild::ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

std::size_t FakeChild::read_output(std::span<char> into) {
  std::unique_lock lock(mu_);
  // Output left when the child ends is still handed out first: with "abcde" and room for 3, reads
  // after end() give 3, 2, then 0.
  changed_.wait(lock, [&] { return !output_.empty() || ended_; });
  const std::size_t n = std::min(into.size(), output_.size());
  std::memcpy(into.data(), output_.data(), n);
  output_.erase(0, n);
  return n;
}

bool FakeChild::write_input(std::string_view text) {
  std::lock_guard lock(mu_);
  if (input_closed_ || ended_) return false;
  input_ += text;
  return true;
}

void FakeChild::close_input() {
  std::lock_guard lock(mu_);
  input_closed_ = true;
  changed_.notify_all();
}

void FakeChild::wait_exit() {
  std::unique_lock lock(mu_);
  // say and close_input notify too, so the predicate keeps waiting until the child has really
  // ended.
  changed_.wait(lock, [&] { return ended_; });
}

util::Result<ChildPipes> FakeChildLauncher::spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) {
  std::lock_guard lock(mu_);
  if (error_) return util::fail(*error_);
  auto child = std::make_shared<FakeChild>();
  // The record shares ownership of the child, which therefore outlives the program's pipes.
  spawns_.push_back({program, args, child});
  ChildPipes pipes;
  // Ids count the recorded spawns from 1; a failed spawn has returned before this and uses none.
  pipes.process = std::make_shared<Process>(child, static_cast<int>(spawns_.size()));
  pipes.input = std::make_unique<Input>(child);
  pipes.output = std::make_unique<Output>(child);
  return pipes;
}

void FakeChildLauncher::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

std::vector<FakeSpawn> FakeChildLauncher::spawns() const {
  std::lock_guard lock(mu_);
  return spawns_;
}

}  // namespace qm::platform::fake
