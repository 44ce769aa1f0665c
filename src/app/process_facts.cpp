/*
 * Asks the system about this process: whether another copy runs, its working and data folders, and
 * how it was started. Facts that cannot be read come back empty, while a failed pgrep counts as no
 * other copy. launch_info gathers the facts for the shell and takes the working folder from its
 * caller instead of reading it again.
 */
#include "app/process_facts.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "config/app_folders.h"
#include "shell/startup/launch_args.h"
#include "shell/startup/selftest_guard.h"
#include "util/utf8.h"

extern char** environ;

namespace qm::app {

namespace {

// The standard output of a program run without a shell; nothing when it cannot be run.
std::optional<std::string> capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end first; then both original
  // descriptors are closed, as the copy is all it needs.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  // The pointers reach into the strings of `argv`, which outlive the spawn; the list must end in
  // null.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its write end, or the read loop would never see the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  // Reads to the end before waiting: a child blocked on a full pipe would never exit. An
  // interrupted read is repeated; another error ends the loop with what has come so far.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Collects the child so that no zombie stays behind, and repeats the wait when a signal
  // interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // pgrep answers 1 when nothing matched: still an answer.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return out;
}

}  // namespace

bool selftest_finds_other_copy() {
  const auto out = capture({"/usr/bin/pgrep", "-x", "-u", std::to_string(getuid()), "quillmark"});
  // The listing can include this process, so its own id goes along to be left out of the count.
  return out && shell::count_other_copies(*out, static_cast<long>(getpid())) > 0;
}

std::optional<std::filesystem::path> working_folder() {
  // With an error code the call reports a deleted or unreadable folder instead of throwing.
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

std::optional<std::filesystem::path> data_folder() {
  if (auto folders = config::app_folders()) return folders->data;
  return std::nullopt;
}

shell::LaunchInfo launch_info(const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& folder,
                              const char* selftest_plan) {
  shell::LaunchInfo launch;
  launch.args = args;
  launch.working_folder = folder;
  launch.deep_links = shell::deep_link_urls(args);
  // A null plan, or one that utf8_valid does not give back unchanged, leaves the field as it was.
  if (selftest_plan && util::utf8_valid(selftest_plan) == selftest_plan)
    launch.selftest_plan = selftest_plan;
  if (auto folders = config::app_folders()) launch.data_dir = folders->data;
  return launch;
}

}  // namespace qm::app
