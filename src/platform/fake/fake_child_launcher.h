#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace qm::platform::fake {

// One child the fake launcher started: a test writes its output and ends it, and reads what the
// program wrote to its input.
class FakeChild {
 public:
  void say(const std::string& text);  // appends to its standard output
  void end();                         // its output ends and it exits
  std::string input() const;
  bool input_closed() const;
  bool ended() const;

  // For the handles the launcher gives the program.
  std::size_t read_output(std::span<char> into);
  bool write_input(std::string_view text);
  void close_input();
  void wait_exit();

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string output_;
  std::string input_;
  bool ended_ = false;
  bool input_closed_ = false;
};

struct FakeSpawn {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::shared_ptr<FakeChild> child;
};

class FakeChildLauncher final : public ChildLauncher {
 public:
  util::Result<ChildPipes> spawn(const std::filesystem::path& program,
                                 const std::vector<std::string>& args) override;
  // The next spawns fail with this text while set.
  void fail_with(std::optional<std::string> error);
  std::vector<FakeSpawn> spawns() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> error_;
  std::vector<FakeSpawn> spawns_;
};

}  // namespace qm::platform::fake
