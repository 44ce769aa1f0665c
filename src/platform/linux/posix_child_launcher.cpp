/*
 * Starts a program with its standard input and output on two pipes and hands the caller the other
 * ends, with an object that tracks the process. Destroying the input object closes its pipe, which
 * is how the child sees the end of its input. The exit status is collected by a poll, a blocking
 * wait or, failing both, a thread left behind by the destructor, so that the child does not linger
 * as a zombie.
 */
#include "platform/linux/posix_child_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linux/fd.h"

extern char** environ;

namespace qm::platform::native {
namespace {

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    // Someone must wait for it: a thread of its own, so that nobody here blocks.
    std::thread([pid = pid_] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  int id() const override { return pid_; }
  bool exited() override {
    std::lock_guard lock(mu_);
    if (reaped_) return true;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // ECHILD means that there is no such child left to wait for, so it counts as ended.
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  }
  void wait() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  std::mutex mu_;
  pid_t pid_;
  // Once this is set, pid_ is not passed to waitpid again, since the system may give the number to
  // a new process.
  bool reaped_ = false;
};

class PipeInput final : public ChildInput {
 public:
  explicit PipeInput(Fd fd) : fd_(std::move(fd)) {}
  bool write(std::string_view text) override {
    while (!text.empty()) {
      // A pipe may take only part of the text: if 4096 of 5000 bytes go, the next round sends the
      // other 904.
      const ssize_t n = ::write(fd_.get(), text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  Fd fd_;
};

class PipeOutput final : public ChildOutput {
 public:
  explicit PipeOutput(Fd fd) : fd_(std::move(fd)) {}
  std::size_t read(std::span<char> into) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), into.data(), into.size());
      // The result is 0 at the end of the output and, below, on a read error too.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  }

 private:
  Fd fd_;
};

std::string os_text(int err) {
  return std::system_category().message(err);
}

}  // namespace

util::Result<ChildPipes> PosixChildLauncher::spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return util::fail(os_text(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(in[0]);
    ::close(in[1]);
    return util::fail(os_text(err));
  }
  // From here on, every return closes the ends that were not moved out. On success those are the
  // child's two ends: a write end kept open here would stop the reader from seeing the end of the
  // output.
  Fd in_read(in[0]), in_write(in[1]), out_read(out[0]), out_write(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Every other descriptor of this process ends at the exec, whether or not it is close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_text, so it must not change until the spawn is done.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return util::fail(os_text(rc));
  ChildPipes pipes;
  pipes.process = std::make_shared<PosixChild>(pid);
  pipes.input = std::make_unique<PipeInput>(std::move(in_write));
  pipes.output = std::make_unique<PipeOutput>(std::move(out_read));
  return pipes;
}

}  // namespace qm::platform::native
