// The updater against the stand-in service itself: an update announced through its control
// route is found, verified, installed over a real folder and started.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/linux/tarball_installer.h"
#include "support/standin_process.h"
#include "update_fixture.h"
#include "util/http_client.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

TEST_F(Updates, TheStandInAnnouncesAnUpdateThatIsInstalledAndStarted) {
  testing::StandinProcess standin(QM_SOURCE_DIR, QM_BINARY_DIR);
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

  // The new copy has come up once it has written its line.
  facilities_.single_instance.holder = [&marker] {
    return std::optional<bool>(testing::read_file(marker) == "started\n");
  };
  platform::native::TarballInstaller installer({app, "bin/quillmark", {marker.string()}});
  finish(install_update(app_, installer));
  EXPECT_EQ(facilities_.window_side.loop.quit_code(), 0);
  EXPECT_EQ(testing::read_file(marker), "started\n");
  EXPECT_EQ(testing::read_file(app / "bin/quillmark"), "#!/bin/sh\necho started > \"$1\"\n");

  // A 204 from the service is "up to date" once nothing is pending.
  ASSERT_EQ(standin.call("/__standin/manifest-status?code=204"), 200);
  forget_notices();
  check(true);
  EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{
                           {"Quillmark is up to date", "Version 1.4.3"}}));
}

}  // namespace
}  // namespace qm::shell
