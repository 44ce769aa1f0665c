// Block-list updates against the stand-in service itself: a set published through its control
// route is signed with the build's block-list key, which the build trusts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "list_sets.h"
#include "shields/lists/blocklist_folders.h"
#include "shields/lists/blocklist_update.h"
#include "support/standin_process.h"
#include "util/base64.h"
#include "util/crypto.h"

namespace qm::shields {
namespace {

using std::chrono::milliseconds;

// Folds the three outcomes of an update into one text, an error giving its own message, so that a
// single comparison covers both success and the reason for a failure.
std::string outcome(const util::Result<bool>& r) {
  if (!r) return r.error();
  return *r ? "updated" : "not updated";
}

TEST(StandinBlocklists, PublishedSetsInstallAndControlRoutesFailThem) {
  testing::StandinProcess standin(QM_SOURCE_DIR, QM_BINARY_DIR);
  ASSERT_GT(standin.port(), 0) << "the stand-in service did not start";
  ListSets sets;
  // The key is the one built into the program, so these updates pass only if the service signs
  // with its counterpart.
  BlocklistUpdate update{sets.folders(),
                         {standin.url("/desktop/files/blocklists"), build::kBlocklistPubkey}};
  // Generous for a loaded machine; only the stalled case waits it out.
  update.limits = {milliseconds(20000), milliseconds(20000)};
  // Returns the HTTP status of the control call, which the callers compare with 200.
  auto publish = [&](nlohmann::json set) {
    return standin.call("/__standin/blocklists", set.dump());
  };
  // File contents travel as base64 because a JSON string cannot carry arbitrary bytes.
  auto files = [](const std::string& text) {
    return nlohmann::json{{"easylist.txt", util::base64_encode(util::as_bytes(text))}};
  };

  EXPECT_EQ(outcome(update_blocklists(update)), "bad signature") << "nothing published: 404";

  ASSERT_EQ(publish({{"version", "7"}, {"files", files("||ads.example^\n")}}), 200);
  EXPECT_EQ(outcome(update_blocklists(update)), "updated");
  EXPECT_EQ(blocklist_version(sets.downloaded()), "7");
  EXPECT_EQ(testing::read_file(sets.downloaded() / "easylist.txt"), "||ads.example^\n");
  // The service still offers version 7, which is now installed, so the update succeeds without
  // doing anything.
  EXPECT_EQ(outcome(update_blocklists(update)), "not updated");
  auto client = util::http_client();
  ASSERT_TRUE(client);
  // Keeps the served signature of version 7. It is well formed and made with the trusted key but
  // covers other bytes, so below it gets past decoding and fails only when checked against the
  // manifest of version 8.
  const auto old_signature =
      client->send({"GET", standin.url("/desktop/files/blocklists/latest.json.sig")});
  ASSERT_TRUE(old_signature);

  // The expected messages separate two stages: "bad signature" when no signature can be read from
  // the answer, as with the 404 body, and "does not match" when one is read but belongs to other
  // content. A null control means that the published set alone causes the failure.
  const struct {
    const char* name;
    nlohmann::json set;
    const char* control;
    const char* expected;
  } failures[] = {
      {"a signature that is not base64",
       {{"version", "8"}, {"files", files("x")}, {"signature", "not base64"}},
       nullptr,
       "bad signature"},
      {"the signature of another manifest",
       {{"version", "8"}, {"files", files("x")}, {"signature", old_signature->body}},
       nullptr,
       "blocklist signature does not match"},
      {"404 answers",
       {{"version", "8"}, {"files", files("x")}},
       "/__standin/blocklists-status?code=404",
       "bad signature"},
  };
  for (const auto& f : failures) {
    ASSERT_EQ(publish(f.set), 200) << f.name;
    if (f.control) {
      ASSERT_EQ(standin.call(f.control), 200) << f.name;
    }
    EXPECT_EQ(outcome(update_blocklists(update)), f.expected) << f.name;
    // Version 8 is newer than 7 in every row, so only the failed check keeps it out, and the
    // installed set must be left as it was.
    EXPECT_EQ(blocklist_version(sets.downloaded()), "7") << f.name;
    // Resets the service so that a forced status does not carry over into the next case.
    ASSERT_EQ(standin.call("/__standin/blocklists-clear"), 200);
  }

  ASSERT_EQ(publish({{"version", "9"}, {"files", files("y")}}), 200);
  ASSERT_EQ(standin.call("/__standin/blocklists-stall"), 200);
  // Shortened from 20 s because this update has to run into its limit.
  update.limits = {milliseconds(3000), milliseconds(3000)};
  const auto stalled = update_blocklists(update);
  ASSERT_FALSE(stalled);
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(stalled.error().find("imed out"), std::string::npos) << stalled.error();
  EXPECT_EQ(blocklist_version(sets.downloaded()), "7");
  ASSERT_EQ(standin.call("/__standin/blocklists-clear"), 200);
}

// The demo's set: Debian's EasyList and EasyPrivacy with the shipped set's other files, signed,
// under a version the program takes over the shipped one.
TEST(StandinBlocklists, TheDemoPublishesDebiansListsWithTheShippedExtras) {
  testing::StandinProcess standin(QM_SOURCE_DIR, QM_BINARY_DIR, "--debian-lists");
  ASSERT_GT(standin.port(), 0) << "the stand-in service did not start";
  ListSets sets;
  BlocklistUpdate update{sets.folders(),
                         {standin.url("/desktop/files/blocklists"), build::kBlocklistPubkey}};
  // More time than in the test above, since full-size lists are downloaded here.
  update.limits = {milliseconds(60000), milliseconds(60000)};
  // An assertion, as everything below reads the files this update installs.
  ASSERT_EQ(outcome(update_blocklists(update)), "updated");
  const std::filesystem::path shipped = std::string(QM_SOURCE_DIR) + "/share/resources/blocklists";
  const std::filesystem::path debian =
      "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist";
  const auto shipped_version = blocklist_version(shipped);
  ASSERT_TRUE(shipped_version);
  // The "1" is appended as text, not added: a shipped version "12" would be published as "121". A
  // further digit makes the number larger, which the next check confirms with the program's own
  // comparison.
  EXPECT_EQ(blocklist_version(sets.downloaded()), *shipped_version + "1");
  EXPECT_TRUE(version_less(*shipped_version, *blocklist_version(sets.downloaded())));
  for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
    EXPECT_EQ(testing::read_file(sets.downloaded() / name), testing::read_file(debian / name))
        << name;
  }
  // These come from the shipped set and must arrive byte for byte, so the demo's set lacks none of
  // the three.
  for (const char* name : {"torvel-annoyance.txt", "scriptlets.json", "sites.tsv"}) {
    EXPECT_EQ(testing::read_file(sets.downloaded() / name), testing::read_file(shipped / name))
        << name;
  }
}

}  // namespace
}  // namespace qm::shields
