// The set the program ships: a complete set whose manifest lists its files with their digests,
// whose data files read, and which the program finds from the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "shields/https_upgrade/site_config.h"
#include "shields/lists/blocklist_folders.h"
#include "shields/lists/blocklist_manifest.h"
#include "shields/shields_runtime.h"
#include "support/test_files.h"
#include "util/crypto.h"
#include "util/encoding.h"
#include "util/url.h"

namespace qm::shields {
namespace {

namespace fs = std::filesystem;

const fs::path kShare = fs::path(QM_SOURCE_DIR) / "share";
// Built from kShare, which has to stay above it: constants in one file are initialised in the
// order they are written.
const fs::path kSet = kShare / "resources" / "blocklists";

TEST(ShippedSet, ListsEachOfItsFilesWithItsDigest) {
  const auto manifest = parse_blocklist_manifest(testing::read_file(kSet / "latest.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_TRUE(numeric_version(manifest->version));
  ASSERT_TRUE(manifest->files_is_array);
  // The manifest does not list itself, so its name is added by hand to match what the folder
  // holds.
  std::set<std::string> listed = {"latest.json"};
  for (const auto& file : manifest->files) {
    // Each entry is a result of its own, so one malformed entry is reported here even though the
    // manifest as a whole was read.
    ASSERT_TRUE(file) << file.error();
    listed.insert(file->name);
    EXPECT_EQ(util::hex_lower(util::sha256(testing::read_file(kSet / file->name))), file->sha256)
        << file->name;
  }
  std::set<std::string> present;
  for (const auto& e : fs::directory_iterator(kSet)) present.insert(e.path().filename().string());
  // Equality works both ways: a file left in the folder but not listed fails just as a listed one
  // that is absent.
  EXPECT_EQ(present, listed);
}

TEST(ShippedSet, HoldsASiteConfigurationAndATableOfSites) {
  const auto config = parse_site_config(testing::read_file(kSet / "site-config.json"));
  ASSERT_TRUE(config);
  EXPECT_TRUE(is_drm_site(*config, "www.netflix.com"));

  std::istringstream lines(testing::read_file(kSet / "sites.tsv"));
  std::set<std::string> hosts;
  std::string line;
  while (std::getline(lines, line)) {
    // A line without tabs is caught too: tab1 is npos, tab1 + 1 wraps to 0, the second search
    // finds nothing either, and the assertion on tab2 fails.
    const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << line;
    ASSERT_EQ(line.find('\t', tab2 + 1), std::string::npos) << line;
    // For "a.example", "A" and an address joined by tabs, tab1 is 9 and tab2 is 11, so the title
    // has 11 - 9 - 1 = 1 character.
    const std::string host = line.substr(0, tab1), title = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const auto url = util::Url::parse(line.substr(tab2 + 1));
    ASSERT_TRUE(url) << line;
    EXPECT_EQ(url->hostname(), host) << line;
    EXPECT_FALSE(title.empty()) << line;
    EXPECT_TRUE(hosts.insert(host).second) << "twice: " << host;
  }
  EXPECT_GE(hosts.size(), 300u);
}

TEST(ShippedSet, IsFoundFromTheBuildFolderOrAnInstalledPrefix) {
  EXPECT_EQ(shipped_share_dir(fs::path(QM_BINARY_DIR) / "src/app/quillmark"), kShare);
  testing::TempDir prefix;
  // The content can be an empty object, as this case is about finding the folder and not about
  // reading the set.
  testing::write_text(prefix / "share/com.quillmark.desktop/resources/blocklists/latest.json",
                      "{}");
  EXPECT_EQ(shipped_share_dir(prefix / "bin/quillmark"), prefix / "share/com.quillmark.desktop");
  // Without a data folder there can be no downloaded set, so the shipped one is chosen.
  EXPECT_EQ(resource_blocklists_dir({std::nullopt, kShare}), kSet);
}

}  // namespace
}  // namespace qm::shields
