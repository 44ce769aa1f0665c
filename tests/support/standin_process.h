/*
 * Runs a Python server script as a child process for as long as the object lives. The constructor
 * does the whole start-up before it returns: it spawns the child with its standard output on a
 * pipe, waits for the first line printed there and takes the port from the end of that line. The
 * methods that build URLs and send requests rest on that port, so check it for 0 before using
 * them.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "util/http_client.h"

extern char** environ;

namespace qm::testing {

// tools/standin/standin.py on a free port, with the build's stand-in certificates, from
// construction to destruction, with `option` (such as "--debian-lists") when given. port() is 0
// when it did not start.
class StandinProcess {
 public:
  StandinProcess(const std::string& source_dir, const std::string& binary_dir,
                 const char* option = nullptr) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string standin = source_dir + "/tools/standin/standin.py";
    const std::string certs = binary_dir + "/standin/";
    const std::string cert = certs + "server.pem", key = certs + "server-key.pem";
    const std::string blocklist_key = certs + "blocklist.key";
    const std::string updater_key = certs + "updater.key";
    // Port 0 leaves the choice of a free port to the system. `option` stands last because a null
    // one then simply ends the argument list early.
    const char* argv[] = {"python3",
                          standin.c_str(),
                          "--port",
                          "0",
                          "--cert",
                          cert.c_str(),
                          "--key",
                          key.c_str(),
                          "--blocklist-key",
                          blocklist_key.c_str(),
                          "--updater-key",
                          updater_key.c_str(),
                          option,
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawnp returns an error number instead of setting errno. Putting pid_ back to -1 keeps
    // the destructor from signalling a process that was not started.
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // The parent has closed its write end by now, so this read ends at the newline or, if the
    // child exits without printing one, at end of file.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos) {
      port_ = std::stoi(line.substr(colon + 1));
    }
  }
  // SIGTERM lets the child shut down by itself; the wait then reaps it, and blocks until it has
  // gone.
  ~StandinProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
  }
  // A control route: GET without a body, POST with one; the answer's status, 0 without one.
  long call(const std::string& path, const std::string& body = {}) const {
    auto client = util::http_client();
    if (!client) return 0;
    auto res = client->send({body.empty() ? "GET" : "POST", url(path), {}, body});
    return res ? res->status : 0;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qm::testing
