/*
 * Checks how the list folder in force is picked from a downloaded and a shipped candidate, how a
 * set's version is read and ordered, and how a single list file is looked up. Each table case or
 * test gets fresh folders from ListSets, writes manifests or plain files into them and then asks
 * the functions under test. The parts rest on one another: a version comes from latest.json,
 * versions are ordered by bytes, the greater one decides the folder, and a file is found only
 * where some set is active.
 */
#include "shields/lists/blocklist_folders.h"

#include <gtest/gtest.h>

#include "list_sets.h"

namespace qm::shields {
namespace {

namespace fs = std::filesystem;

// Names the expected folder without its path, because the paths belong to a ListSets that is
// created anew for each case.
enum class Active { kNone, kDownloaded, kShipped };

struct ChoiceCase {
  const char* name;
  std::optional<std::string> downloaded;  // manifest text; none: no manifest (folder kept)
  std::optional<std::string> shipped;
  Active expected;
};

// For "9" against "10" the first bytes decide: '9' (0x39) is above '1' (0x31), so the download
// wins although 9 is the smaller number. A tie keeps the download, and that includes two sets
// whose manifests both lack a string version.
TEST(ActiveSet, IsChosenByPresenceThenByByteWiseVersion) {
  const auto v = ListSets::manifest_of;
  const ChoiceCase cases[] = {
      {"neither", std::nullopt, std::nullopt, Active::kNone},
      {"downloaded only", v("3"), std::nullopt, Active::kDownloaded},
      {"shipped only", std::nullopt, v("3"), Active::kShipped},
      {"a folder without latest.json is no set", std::nullopt, v("1"), Active::kShipped},
      {"9 is greater than 10 byte-wise", v("9"), v("10"), Active::kDownloaded},
      {"a smaller download loses", v("10"), v("9"), Active::kShipped},
      {"a longer version with the same start is greater", v("12"), v("1"), Active::kDownloaded},
      {"equal versions keep the download", v("5"), v("5"), Active::kDownloaded},
      {"a download without a string version loses", R"({"version": 7})", v("1"), Active::kShipped},
      {"a download that is not JSON loses", "{", v("1"), Active::kShipped},
      {"a shipped set without a version loses", v("1"), R"({"files": []})", Active::kDownloaded},
      {"neither has a version", "[]", "null", Active::kDownloaded},
  };
  for (const auto& c : cases) {
    ListSets sets;
    // The downloaded side passes its optional on even when it is empty, which gives a folder
    // without a manifest. The shipped side skips the call instead.
    ListSets::write_set(sets.downloaded(), c.downloaded);
    if (c.shipped) ListSets::write_set(sets.shipped(), c.shipped);
    const auto active = active_blocklists_dir(sets.folders());
    const std::optional<fs::path> expected = c.expected == Active::kNone ? std::nullopt
                                             : c.expected == Active::kDownloaded
                                                 ? std::optional(sets.downloaded())
                                                 : std::optional(sets.shipped());
    EXPECT_EQ(active, expected) << c.name;
  }
}

// Without a data folder the shipped set still works, but there is no download folder to name.
// blocklists_dir gives a path, not a finding: it names the downloaded folder although no manifest
// is written there.
TEST(ActiveSet, UnknownFoldersGiveNoSet) {
  ListSets sets;
  ListSets::write_set(sets.shipped(), ListSets::manifest_of("1"));
  EXPECT_EQ(active_blocklists_dir({std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(active_blocklists_dir({std::nullopt, sets.share()}), sets.shipped());
  EXPECT_EQ(blocklists_dir({std::nullopt, sets.share()}), std::nullopt);
  EXPECT_EQ(blocklists_dir(sets.folders()), sets.downloaded());
  EXPECT_EQ(blocklists_partial_dir(sets.folders()), sets.data() / "blocklists.partial");
}

// An empty string is still a version, distinct from having none.
TEST(BlocklistVersion, IsTheStringVersionOfAnObject) {
  const struct {
    std::optional<std::string> manifest;
    std::optional<std::string> version;
  } cases[] = {
      {R"({"version": "42"})", "42"},
      {R"({"version": ""})", ""},
      {R"({"version": "x1", "other": true})", "x1"},
      {R"({"version": 42})", std::nullopt},
      {R"(["42"])", std::nullopt},
      {"not json", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ListSets sets;
    ListSets::write_set(sets.downloaded(), c.manifest);
    EXPECT_EQ(blocklist_version(sets.downloaded()), c.version) << c.manifest.value_or("(none)");
  }
}

// The row with "2\xff" needs bytes compared as unsigned: 0xff is above 'a' (0x61), while as a
// signed char it would be -1 and sort below.
TEST(VersionLess, ComparesBytesThenLength) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"", "0", true},   {"0", "", false},    {"10", "9", true},      {"9", "10", false},
      {"1", "10", true}, {"10", "10", false}, {"2\xff", "2a", false}, {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(BlocklistDataFile, FallsBackToTheShippedCopy) {
  ListSets sets;
  ListSets::write_set(sets.downloaded(), ListSets::manifest_of("2"));
  ListSets::write_set(sets.shipped(), ListSets::manifest_of("1"));
  testing::write_text(sets.shipped() / "site-config.json", "{}");
  testing::write_text(sets.shipped() / "sites.tsv", "");
  testing::write_text(sets.downloaded() / "sites.tsv", "");
  // A directory with a list file's name exists on disk but must not be returned as a file.
  fs::create_directories(sets.downloaded() / "folder.json");
  const struct {
    const char* name;
    std::optional<fs::path> expected;
  } cases[] = {
      {"sites.tsv", sets.downloaded() / "sites.tsv"},
      {"site-config.json", sets.shipped() / "site-config.json"},
      {"missing.json", std::nullopt},
      {"folder.json", std::nullopt},
      {"../blocklists/sites.tsv", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blocklist_data_file(sets.folders(), c.name), c.expected) << c.name;
  }
}

TEST(BlocklistDataFile, IsNoneWithoutAnySet) {
  ListSets sets;
  testing::write_text(sets.downloaded() / "sites.tsv", "");
  EXPECT_EQ(blocklist_data_file(sets.folders(), "sites.tsv"), std::nullopt);
}

}  // namespace
}  // namespace qm::shields
