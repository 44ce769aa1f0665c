/*
 * Runs update_blocklists against a test server and checks what it answers and what it leaves on
 * disk. ServedSets publishes and signs manifests and builds the update request, and ListSets
 * supplies the folders it works on. A run ends in one of three ways: true for an installed set,
 * false when the served version is not to be installed, or an error text. The refusal tests also
 * check that the set in force keeps its version, or that no downloaded folder appears where there
 * was none. Table cases within a test share one server, so each case sets its routes again before
 * it runs.
 */
#include "shields/lists/blocklist_update.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <set>

#include "served_sets.h"
#include "util/minisign.h"

namespace qm::shields {
namespace {

namespace fs = std::filesystem;

// Opening a missing folder sets ec and yields no entries, so the result is an empty set and the
// test fails on its comparison, not on an exception. A std::set also makes the order in which the
// folder is read irrelevant.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// GoogleTest builds a new fixture for each test, so folders and request counts do not carry over
// between tests. Within one test they do, and tables that install sets or need different starting
// versions create their own ListSets for that reason.
class BlocklistUpdateTest : public ::testing::Test {
 protected:
  util::Result<bool> run() { return update_blocklists(served_.update(sets_.folders())); }
  // Folds the three possible results into one string, so that a single comparison also prints the
  // error text when a run fails unexpectedly.
  std::string outcome() {
    const auto r = run();
    if (!r) return r.error();
    return *r ? "updated" : "not updated";
  }

  ListSets sets_;
  ServedSets served_;
};

TEST_F(BlocklistUpdateTest, InstallsASignedNewerSet) {
  ListSets::write_set(sets_.downloaded(), ListSets::manifest_of("1"));
  // This file is not in the new manifest. The exact name list below shows that the folder is
  // replaced as a whole and not merged with the old set.
  testing::write_text(sets_.downloaded() / "old.txt", "old");
  // Leftovers in the partial folder must be cleared before the download starts, or stale.txt would
  // end up in the installed set.
  testing::write_text(sets_.data() / "blocklists.partial" / "stale.txt", "left by a failed run");
  const ListFiles files = {{"easylist.txt", "||ads.example^\n"}, {"sites.tsv", "a\tb\tc\n"}};
  served_.publish("2", files);
  int installed = 0;
  auto update = served_.update(sets_.folders());
  // The counter is captured by reference and has to outlive the run. The later call through
  // outcome() builds a fresh update, so it does not count here.
  update.installed = [&installed] { ++installed; };

  const auto result = update_blocklists(update);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(names_in(sets_.downloaded()),
            (std::set<std::string>{"latest.json", "easylist.txt", "sites.tsv"}));
  // The installed manifest has the same text as the served one, and its version is what the next
  // run compares against.
  EXPECT_EQ(testing::read_file(sets_.downloaded() / "latest.json"), manifest_json("2", files));
  EXPECT_EQ(testing::read_file(sets_.downloaded() / "easylist.txt"), "||ads.example^\n");
  EXPECT_FALSE(fs::exists(sets_.data() / "blocklists.partial"));

  // The same set again is nothing new: nothing is fetched beyond the manifest.
  EXPECT_EQ(outcome(), "not updated");
  EXPECT_EQ(served_.requests("/2/easylist.txt"), 1u);
}

// A version must consist of numerals and be greater byte by byte than the set in force, whichever
// folder that set is in. "10" loses to "9" because '1' is below '9', while "90" wins because it
// starts with "9" and is longer. "12a" would sort above "11", but its letter rules it out.
TEST_F(BlocklistUpdateTest, InstallsOnlyNumeralVersionsAboveTheSetInForce) {
  const struct {
    const char* name;
    std::optional<std::string> downloaded;  // version of the downloaded set
    std::optional<std::string> shipped;
    const char* served;
    const char* expected;
  } cases[] = {
      {"10 is not above 9", "9", std::nullopt, "10", "not updated"},
      {"equal", "5", std::nullopt, "5", "not updated"},
      {"smaller", "5", std::nullopt, "4", "not updated"},
      {"a letter after numerals", "11", std::nullopt, "12a", "not updated"},
      {"an empty version", std::nullopt, std::nullopt, "", "not updated"},
      {"the shipped set's version counts", std::nullopt, "5", "6", "updated"},
      {"a shipped set above the download counts", "3", "7", "6", "not updated"},
      {"no set at all", std::nullopt, std::nullopt, "1", "updated"},
      {"a longer version", "9", std::nullopt, "90", "updated"},
  };
  for (const auto& c : cases) {
    // A case that updates changes its folders, so each row starts from new ones.
    ListSets sets;
    if (c.downloaded) ListSets::write_set(sets.downloaded(), ListSets::manifest_of(*c.downloaded));
    if (c.shipped) ListSets::write_set(sets.shipped(), ListSets::manifest_of(*c.shipped));
    served_.publish(c.served, {{"easylist.txt", "x\n"}});
    const auto r = update_blocklists(served_.update(sets.folders()));
    EXPECT_EQ(r ? (*r ? "updated" : "not updated") : r.error(), std::string(c.expected)) << c.name;
    // Only a plain "not updated" promises that no partial folder is left. A run that ends in an
    // error may leave one behind, as the test with a bad file late in the list shows.
    if (r && !*r) {
      EXPECT_FALSE(fs::exists(sets.data() / "blocklists.partial")) << c.name;
      if (c.downloaded) {
        EXPECT_EQ(blocklist_version(sets.downloaded()), c.downloaded) << c.name;
      }
    }
  }
}

// An empty "files" array is valid, unlike a manifest without "files", which is refused with "no
// files".
TEST_F(BlocklistUpdateTest, AnEmptyFileListGivesASetOfItsManifestAlone) {
  served_.publish("3", {});
  EXPECT_EQ(outcome(), "updated");
  EXPECT_EQ(names_in(sets_.downloaded()), std::set<std::string>{"latest.json"});
}

// The signature travels as base64 around a minisign text. The rows break one layer after another:
// the base64, the UTF-8 text inside it, the minisign format, the key, the signed bytes and the
// form of the signature.
TEST_F(BlocklistUpdateTest, RefusesSignaturesThatDoNotVerify) {
  const std::string manifest = manifest_json("2", {});
  const std::string garbage = "not a minisign file";
  // The expected text is taken from the parser, so the updater must pass it on unchanged. The
  // string has to outlive the table, which keeps only its c_str().
  const std::string garbage_error = util::parse_minisign_signature(garbage).error;
  ASSERT_FALSE(garbage_error.empty());
  const struct {
    const char* name;
    std::string served_signature;  // the .sig body as served
    const char* expected;
  } cases[] = {
      {"not base64", "%%%", "bad signature"},
      {"base64 with a line break",
       util::base64_encode(util::as_bytes(served_.sign(manifest))) + "\n", "bad signature"},
      {"not UTF-8 once decoded", util::base64_encode(util::as_bytes(std::string("\xff\xfe"))),
       "bad signature"},
      {"no signature file", util::base64_encode(util::as_bytes(garbage)), garbage_error.c_str()},
      {"another key", util::base64_encode(util::as_bytes(served_.sign(manifest, "other"))),
       "blocklist signature does not match"},
      {"other bytes",
       util::base64_encode(util::as_bytes(served_.sign(manifest_json("2", {{"a", "b"}})))),
       "blocklist signature does not match"},
      {"the legacy form",
       util::base64_encode(util::as_bytes(served_.sign(manifest, "trusted", /*legacy=*/true))),
       "blocklist signature does not match"},
  };
  for (const auto& c : cases) {
    // Both routes are set directly so that the signature body goes out exactly as the row gives
    // it, even where its encoding is broken.
    served_.route("/latest.json", {200, {}, manifest});
    served_.route("/latest.json.sig", {200, {}, c.served_signature});
    EXPECT_EQ(outcome(), c.expected) << c.name;
    EXPECT_FALSE(fs::exists(sets_.downloaded())) << c.name;
  }
}

TEST_F(BlocklistUpdateTest, TakesErrorPagesAsContent) {
  // Nothing served: the manifest and signature are 404 pages, which are no signature.
  EXPECT_EQ(outcome(), "bad signature");
  // A list file answered by a 404 page fails its digest.
  const std::string manifest = manifest_json("2", {{"easylist.txt", "x"}});
  // The manifest lists easylist.txt, but no route is set for it, so the body of the 404 page is
  // what gets hashed and compared.
  served_.serve_manifest(manifest, served_.sign(manifest));
  EXPECT_EQ(outcome(), "easylist.txt: checksum mismatch");
  EXPECT_FALSE(fs::exists(sets_.downloaded()));
}

// These manifests carry a valid signature, so the refusal comes from their content.
TEST_F(BlocklistUpdateTest, RefusesBadManifests) {
  const std::string good_sha = util::hex_lower(util::sha256(std::string("x")));
  std::string upper_sha = good_sha;
  // toupper needs a value in the range of unsigned char, hence the inner cast.
  for (char& ch : upper_sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto entry = [&](const std::string& name_json) {
    return R"({"version":"2","files":[{"name":)" + name_json + R"(,"sha256":")" + good_sha +
           R"("}]})";
  };
  const struct {
    const char* name;
    std::string manifest;
    std::string expected;
  } cases[] = {
      {"an array", R"(["2"])", "no version"},
      {"a number version", R"({"version":2,"files":[]})", "no version"},
      {"no version", R"({"files":[]})", "no version"},
      {"no files", R"({"version":"2"})", "no files"},
      {"files not an array", R"({"version":"2","files":{}})", "no files"},
      {"an entry not an object", R"({"version":"2","files":["x"]})", "bad file"},
      {"an entry without sha256", R"({"version":"2","files":[{"name":"x"}]})", "bad file"},
      {"a number name", R"({"version":"2","files":[{"name":1,"sha256":"0"}]})", "bad file"},
      {"a slash", entry(R"("a/b")"), "bad name"},
      {"a backslash", entry(R"("a\\b")"), "bad name"},
      {"a leading dot", entry(R"(".hidden")"), "bad name"},
      {"the parent folder", entry(R"("..")"), "bad name"},
      {"an empty name", entry(R"("")"), "bad name"},
      {"a NUL", entry(R"("a\u0000b")"), "bad name"},
      {"a line feed", entry(R"("a\nb")"), "bad name"},
      {"a C1 control", entry(R"("a\u0085b")"), "bad name"},
      {"an upper-case digest",
       R"({"version":"2","files":[{"name":"x","sha256":")" + upper_sha + R"("}]})",
       "x: checksum mismatch"},
      {"a wrong digest", R"({"version":"2","files":[{"name":"x","sha256":"00"}]})",
       "x: checksum mismatch"},
  };
  // The served body matches good_sha, so the upper-case row fails on the spelling of its digest
  // alone: digests are compared as lower-case hex.
  served_.route("/2/x", {200, {}, "x"});
  for (const auto& c : cases) {
    ListSets sets;
    // The served "2" is above this "1", so a manifest that passed the checks would replace the set
    // and show up in the version check below.
    ListSets::write_set(sets.downloaded(), ListSets::manifest_of("1"));
    served_.serve_manifest(c.manifest, served_.sign(c.manifest));
    const auto r = update_blocklists(served_.update(sets.folders()));
    EXPECT_EQ(r ? "(no error)" : r.error(), c.expected) << c.name;
    EXPECT_EQ(blocklist_version(sets.downloaded()), "1") << c.name << ": the set in force stays";
  }
}

TEST_F(BlocklistUpdateTest, ReportsTheJsonReadersText) {
  const std::string manifest = "{not json";
  served_.serve_manifest(manifest, served_.sign(manifest));
  const auto r = run();
  ASSERT_FALSE(r);
  // Only the start is compared, as the rest is the JSON library's own wording.
  EXPECT_TRUE(r.error().starts_with("[json.exception.parse_error")) << r.error();
}

// Entries are handled in list order: a.txt is already stored when the second entry is reached.
// That entry lacks a sha256, so the error is "bad file" before its name is judged.
TEST_F(BlocklistUpdateTest, ABadFileLateInTheListLeavesThePreviousSetInForce) {
  ListSets::write_set(sets_.downloaded(), ListSets::manifest_of("1"));
  const std::string manifest = R"({"version":"2","files":[{"name":"a.txt","sha256":")" +
                               util::hex_lower(util::sha256(std::string("a"))) +
                               R"("},{"name":"../b"}]})";
  served_.serve_manifest(manifest, served_.sign(manifest));
  served_.route("/2/a.txt", {200, {}, "a"});
  EXPECT_EQ(outcome(), "bad file");
  EXPECT_EQ(blocklist_version(sets_.downloaded()), "1");
  // The finished file stays in the partial folder after the failure. It does no harm to the set in
  // force, which is replaced only once the whole list has succeeded.
  EXPECT_EQ(names_in(sets_.data() / "blocklists.partial"), std::set<std::string>{"a.txt"});
}

// The missing data folder is noticed before any request goes out, which the count of 0 shows.
TEST_F(BlocklistUpdateTest, FailsWithoutADataFolderOrAUsableKey) {
  served_.publish("2", {});
  auto update = served_.update({std::nullopt, sets_.share()});
  const auto no_dir = update_blocklists(update);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "no data dir");
  EXPECT_EQ(served_.requests("/latest.json"), 0u);

  update = served_.update(sets_.folders());
  update.source.public_key = "RWQnot-a-key";
  const auto bad_key = update_blocklists(update);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error(), util::parse_minisign_public_key("RWQnot-a-key").error);
}

// The stalled rows answer after 8000 ms against a limit of 1000 ms. The oversized rows send 2048
// bytes against a manifest cap of 1024, and 4096 bytes against a list cap of 2048.
TEST_F(BlocklistUpdateTest, GivesUpOnAStalledOrEndlessAnswer) {
  const ListFiles files = {{"easylist.txt", "x\n"}};
  const struct {
    const char* name;
    std::string path;
    testing::TestResponse response;
    // A part of the error text. "imed out" omits its first letter so that either case of it
    // matches.
    const char* expected_part;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"stalled manifest",
       "/latest.json",
       {200, {}, "{}", std::chrono::milliseconds(8000)},
       "imed out",
       std::chrono::milliseconds(1000)},
      {"stalled list",
       "/2/easylist.txt",
       {200, {}, "x\n", std::chrono::milliseconds(8000)},
       "imed out",
       std::chrono::milliseconds(1000)},
      {"manifest over its cap",
       "/latest.json",
       {200, {}, std::string(2048, ' ')},
       "larger than 1024 bytes",
       std::chrono::milliseconds(30000)},
      {"list over its cap",
       "/2/easylist.txt",
       {200, {}, std::string(4096, 'x')},
       "larger than 2048 bytes",
       std::chrono::milliseconds(30000)},
  };
  for (const auto& c : cases) {
    // publish has to come before route: it restores the answer the previous case replaced, and the
    // other way round it would overwrite this case's response.
    served_.publish("2", files);
    served_.route(c.path, c.response);
    auto update = served_.update(sets_.folders());
    // Only the stalled cases wait out their limit; the others get room for a loaded machine.
    update.limits = {c.limit, c.limit, 1024, 2048};
    const auto r = update_blocklists(update);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.expected_part), std::string::npos) << c.name << ": " << r.error();
    EXPECT_FALSE(fs::exists(sets_.downloaded())) << c.name;
  }
}

TEST_F(BlocklistUpdateTest, StopsWhenTheProgramEnds) {
  served_.publish("2", {{"easylist.txt", std::string(1 << 20, 'x')}});
  auto update = served_.update(sets_.folders());
  // Answers true from the first time it is asked. The run must then end in an error, not in false,
  // which would mean that nothing newer was served.
  update.stopping = [] { return true; };
  const auto r = update_blocklists(update);
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(sets_.downloaded()));
}

}  // namespace
}  // namespace qm::shields
