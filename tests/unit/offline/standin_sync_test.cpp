// The sync pass against the stand-in service: an offline edit goes back through its WOPI routes,
// and a copy the service changed meanwhile is left alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/standin_process.h"
#include "sync_fixture.h"
#include "util/encoding.h"

namespace qm::offline {
namespace {

constexpr char kId[] = "00112233445566778899aabbccddeeff";

nlohmann::json control_json(const qm::testing::StandinProcess& standin, const std::string& name) {
  auto client = util::http_client();
  if (!client) return {};
  auto res = client->send({"GET", standin.url("/__standin/" + name)});
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

TEST(StandinSync, AnOfflineEditGoesBackUnderANewVersion) {
  qm::testing::StandinProcess standin(QM_SOURCE_DIR, QM_BINARY_DIR);
  ASSERT_GT(standin.port(), 0) << "the stand-in service did not start";
  // The planted version matches the one the edit below is based on, so the upload meets no newer
  // content.
  ASSERT_EQ(standin.call(std::string("/__standin/docs-plant?id=") + kId + "&version=3", "old"),
            200);
  testing::SyncFixture f;
  f.edited(kId, "3", "my offline edit");
  auto pass = f.pass("https://localhost:" + std::to_string(standin.port()));
  pass.round();

  const auto file = control_json(standin, "docs")["files"][kId];
  EXPECT_EQ(file["sha256"], util::hex_lower(util::sha256("my offline edit")));
  EXPECT_EQ(file["version"], 4);
  {
    // The block gives the lock back before the later edit and round work on the same state.
    auto locked = f.offline->lock();
    EXPECT_TRUE(locked->outbox.items.empty());
    EXPECT_EQ(locked->outbox.cloud.at(kId).version, "4");
    EXPECT_EQ(locked->signed_in, true);
  }
  std::vector<std::string> seen;
  for (const auto& r : control_json(standin, "docs-requests")) {
    seen.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    if (r["path"] == "/v1/docs-ai/status") {
      EXPECT_EQ(r["headers"]["cookie"], testing::kCookie);
    }
  }
  const std::string base = std::string("/wopi/files/") + kId;
  // The exact list in order shows that the pass asks for its session first, then looks at the
  // file, and uploads once.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /v1/docs-ai/status", "GET " + base,
                                            "POST " + base + "/contents"}));

  // The service moves on; an edit made from version 4 now meets version 5 and is not sent.
  ASSERT_EQ(standin.call(std::string("/__standin/docs-plant?id=") + kId + "&version=5", "theirs"),
            200);
  f.edited(kId, "4", "a later edit");
  f.due();
  pass.round();
  // The hash is still that of the service's own text, so the edit based on version 4 did not
  // overwrite version 5. It is reported as a conflict under the file's id instead.
  EXPECT_EQ(control_json(standin, "docs")["files"][kId]["sha256"],
            util::hex_lower(util::sha256("theirs")));
  EXPECT_EQ(f.links.conflicts, std::vector<std::string>{kId});
}

}  // namespace
}  // namespace qm::offline
