// The updater against the stand-in service itself: an update announced through its control
// route is found, verified, installed over a real folder and started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux/tarball_installer.h"
#include "update_fixture.h"
#include "util/http_client.h"

extern char** environ;

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

// tools/standin/standin.py on a free port, with the build's stand-in certificates.
class Standin {
 public:
  Standin() {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string standin = std::string(QM_SOURCE_DIR) + "/tools/standin/standin.py";
    const std::string certs = std::string(QM_BINARY_DIR) + "/standin/";
    const std::string cert = certs + "server.pem", key = certs + "server-key.pem";
    const char* argv[] = {"python3",    standin.c_str(), "--port",    "0",    "--cert",
                          cert.c_str(), "--key",         key.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos) {
      port_ = std::stoi(line.substr(colon + 1));
    }
  }
  ~Standin() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
  }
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

TEST_F(Updates, TheStandInAnnouncesAnUpdateThatIsInstalledAndStarted) {
  Standin standin;
  ASSERT_GT(standin.port(), 0) << "the stand-in service did not start";
  config_.endpoints = {standin.url("/desktop/latest.json")};

  check(true);
  EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{
                           {"Quillmark is up to date", "Version 1.4.3"}}));

  testing::TempDir root;
  const fs::path app = root.path() / "app", marker = root.path() / "started.txt";
  testing::write_text(app / ".quillmark-bundle", "");
  testing::write_text(app / "bin/quillmark", "old");
  const std::string package = maker_.tarball(
      "quillmark-1.5.0", {{".quillmark-bundle", "file", ""},
                          {"bin/quillmark", "file", "#!/bin/sh\necho started > \"$1\"\n", 0755}});
  const nlohmann::json announce = {{"version", "1.5.0"},
                                   {"package", util::base64_encode(util::as_bytes(package))},
                                   {"signature", maker_.sign("trusted", package)}};
  ASSERT_EQ(standin.call("/__standin/update", announce.dump()), 200);

  forget_notices();
  check(true);
  ASSERT_EQ(pending_version(), "1.5.0") << (notices().empty() ? "" : notices()[0].second);
  EXPECT_EQ(install_item().text, "Restart to update (1.5.0)");

  platform::native::TarballInstaller installer({app, "bin/quillmark", {marker.string()}});
  install_update(app_, installer).get();
  facilities_.window_side.loop.run_pending();
  EXPECT_EQ(facilities_.window_side.loop.quit_code(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testing::read_file(marker) != "started\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::read_file(marker), "started\n");

  // A 204 from the service is "up to date" once nothing is pending.
  ASSERT_EQ(standin.call("/__standin/manifest-status?code=204"), 200);
  forget_notices();
  check(true);
  EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{
                           {"Quillmark is up to date", "Version 1.4.3"}}));
}

}  // namespace
}  // namespace qm::shell
