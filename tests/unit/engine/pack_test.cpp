// The pack: its manifest, its signature, and whole runs against the stand-in service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "engine/pack/download_pack.h"
#include "engine/pack/manifest.h"
#include "engine/pack/pack_fetch.h"
#include "engine/pack/pack_signature.h"
#include "engine/state/pack_folder.h"
#include "support/exit_at_write.h"
#include "support/http_server.h"
#include "support/minisign_tool.h"
#include "support/standin_process.h"
#include "support/test_files.h"
#include "util/base64.h"
#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::MinisignTool;
using testing::TempDir;
using testing::write_text;

std::string b64(const std::string& text) {
  return util::base64_encode(util::as_bytes(text));
}

TEST(PackManifest, RequiredMembersAndBounds) {
  // The two-character digest is enough here because the parser takes it as it stands; a digest
  // that does not fit is found only when a run hashes the file.
  const std::string file = R"({"name":"a","size":1,"sha256":"00"})";
  auto with_files = [](const std::string& files) {
    return R"({"version":"v","platforms":{"linux-x86_64":{"files":[)" + files + "]}}}";
  };
  // Unknown members, an empty platform list and the same file twice are all accepted. The sizes
  // are bounded as a sum: 4294967296 alone passes, but with the one-byte file it makes 4294967297
  // and fails. 18446744073709551615 plus 1 would wrap to 0 in 64 bits, so that case holds the sum
  // to an overflow check. The last case is valid JSON that fails by its length alone.
  const std::vector<std::pair<std::string, bool>> cases = {
      {with_files(file), true},
      {with_files(file + "," + file), true},
      {R"({"version":"v","platforms":{},"other":1})", true},
      {R"({"platforms":{}})", false},
      {R"({"version":1,"platforms":{}})", false},
      {R"({"version":"v","platforms":[]})", false},
      {R"({"version":"v","platforms":{"k":{"files":{}}}})", false},
      {R"({"version":"v","platforms":{"k":{}}})", false},
      {with_files(R"({"name":"a","size":-1,"sha256":"00"})"), false},
      {with_files(R"({"name":"a","size":1.5,"sha256":"00"})"), false},
      {with_files(R"({"name":"a","size":1})"), false},
      {with_files(R"({"name":7,"size":1,"sha256":"00"})"), false},
      {with_files(R"({"name":"a","size":4294967296,"sha256":"00"})"), true},
      {with_files(R"({"name":"a","size":4294967296,"sha256":"00"},)" + file), false},
      {with_files(R"({"name":"a","size":18446744073709551615,"sha256":"00"},)" + file), false},
      {"not json", false},
      {R"({"version":"v","platforms":{},"pad":")" + std::string(kManifestLimit, 'x') + "\"}",
       false},
  };
  for (const auto& [text, ok] : cases) {
    auto m = parse_manifest(text);
    // The text is cut to 120 characters so that a failure of the oversized case does not print the
    // whole padding.
    EXPECT_EQ(m.ok(), ok) << text.substr(0, 120);
    if (!m) {
      // Bad JSON, a wrong type and an exceeded bound share one error text, so callers cannot tell
      // them apart by it.
      EXPECT_EQ(m.error(), kManifestInvalid);
    }
  }
}

// A manifest's names become file names inside the staging and pack folders, so a name must not be
// able to leave its folder, hide itself or carry control characters.
TEST(PackManifest, FileNames) {
  // The name with a NUL is built with an explicit length of 3; from the bare literal the string
  // would end after "a" and pass as a good name. The last two cases set the limit: 255 characters
  // are accepted, 256 are not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"vmlinux", true},
      {"rootfs.img", true},
      {"a-b_c.1", true},
      {"", false},
      {".hidden", false},
      {"a..b", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"tab\there", false},
      {"del\x7f", false},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(pack_file_name_ok(name), ok) << name;
}

TEST(PackSignature, GoodAndBadSignatures) {
  // The tool signs with a key pair chosen by name, so "pack" and "other" give two unrelated
  // signers for the cross checks below.
  MinisignTool tool;
  const std::string key = b64(tool.public_key_file("pack"));
  const std::string other = b64(tool.public_key_file("other"));
  // The signature covers bytes, not a parsed manifest, so this text verifies although it has no
  // platforms member.
  const std::string manifest = R"({"version":"26.04.4.2.1-1"})";
  const std::string prehashed = b64(tool.sign("pack", manifest));
  // The third argument asks for the legacy form, which signs the message itself instead of its
  // hash; both forms have to verify.
  const std::string legacy = b64(tool.sign("pack", manifest, true));
  const std::string foreign = b64(tool.sign("other", manifest));
  // One added space is enough to make this a signature of other bytes.
  const std::string over_other = b64(tool.sign("pack", manifest + " "));
  struct Case {
    const char* what;
    std::string key, signature, want;  // want empty: verified
  };
  // Wrong signer, wrong bytes and wrong key give the same mismatch text, while input that cannot
  // be decoded is named as a bad key or a bad signature. The decoding is strict: one trailing line
  // break spoils a good signature. 0xff cannot occur in UTF-8, so that key is valid base64 and
  // still refused. The long signature consists of valid base64 characters, so it tests the length
  // bound.
  const std::vector<Case> cases = {
      {"pre-hashed", key, prehashed, ""},
      {"legacy", key, legacy, ""},
      {"another key", key, foreign, "The pack signature does not match."},
      {"other bytes", key, over_other, "The pack signature does not match."},
      {"checked with the other key", other, prehashed, "The pack signature does not match."},
      {"no key", "", prehashed, "no public key"},
      {"key not base64", "!!", prehashed, "bad key"},
      {"key not UTF-8", util::base64_encode(std::vector<std::uint8_t>{0xff, 0xfe}), prehashed,
       "bad key"},
      {"signature not base64", key, "not base64", "bad signature"},
      {"signature with a line break", key, prehashed + "\n", "bad signature"},
      {"signature too long", key, std::string(kSignatureLimit + 4, 'A'), "bad signature"},
  };
  for (const auto& c : cases) {
    auto got = verify_pack_signature(c.key, manifest, c.signature);
    EXPECT_EQ(got ? std::string() : got.error(), c.want) << c.what;
  }
  // A key or a signature that decodes but is not one: the verifier's own text.
  EXPECT_FALSE(verify_pack_signature(b64("garbage"), manifest, prehashed).error().empty());
  EXPECT_FALSE(verify_pack_signature(key, manifest, b64("garbage")).error().empty());
}

// What one run reported, in order.
class RecordingHost final : public PackInstallHost {
 public:
  // Runs of downloading reports are folded into one entry, so tests can compare the list of states
  // exactly, however many progress reports the transfer made. The count in progress still grows
  // with each of them.
  void report(const PackStatus& s) override {
    std::lock_guard lock(mu);
    if (s.state == PackStatus::State::downloading) {
      ++progress;
      // Only a directly preceding downloading entry swallows the report; after another state,
      // downloading is listed again.
      if (!states.empty() && states.back() == "downloading") return;
    }
    // The name is taken from the status's JSON form, so the expected strings in the tests are the
    // ones that form carries.
    states.push_back(std::string(json::parse(pack_status_json(s))["state"]));
    // The message is kept only from an error state; it stays empty after a run without one, which
    // makes it useful as failure output for successful runs too.
    if (s.state == PackStatus::State::error) message = s.message;
  }
  bool cancelled() override { return cancel.load(); }
  void installed() override { ++installs; }

  // Guards states, message and progress while a run reports. Tests read them without the lock, so
  // they must do so only after download_pack has returned or its thread was joined.
  std::mutex mu;
  std::vector<std::string> states;
  std::string message;
  int progress = 0;
  int installs = 0;
  // Atomic because a test sets it from its own thread while the run polls it through cancelled(),
  // outside the mutex.
  std::atomic<bool> cancel{false};
};

// The stall clock runs from the request on: a connection that takes long to set up (a slow
// link) is no stall, a server that answers nothing to the request is.
TEST(PackFetch, TheStallClockStartsWithTheRequest) {
  using std::chrono::milliseconds;
  const milliseconds stall(1500);
  struct Case {
    const char* what;
    milliseconds handshake, answer;
    std::string want;  // the body, or the failure
  };
  // Both waits are longer than the 1500 ms stall limit, so only the place of the wait differs. The
  // 5000 ms handshake would fail if the clock already ran during the connection; the 60000 ms
  // answer has to fail because the request has been sent by then.
  const std::vector<Case> cases = {
      {"slow handshake", milliseconds(5000), milliseconds(0), "the manifest"},
      {"silent server", milliseconds(0), milliseconds(60'000),
       "Could not reach Quillmark. Check your connection and try again."},
  };
  for (const auto& c : cases) {
    testing::TestHttpServer server(
        [&](const testing::TestRequest&) {
          testing::TestResponse res;
          res.body = "the manifest";
          res.delay = c.answer;
          return res;
        },
        true);
    server.delay_handshakes(c.handshake);
    RecordingHost host;
    // A new watch for each case, so no time from the previous transfer counts against this one.
    TransferWatch watch(host, stall);
    auto client = util::http_client();
    ASSERT_TRUE(client) << client.error();
    auto got = fetch_pack_bytes(*client, server.url("/manifest.json", "localhost"), 1024,
                                "too long", watch);
    // Body and error text are folded into one string, so a wrong success and a wrong failure both
    // show up as a plain difference.
    EXPECT_EQ(got ? *got : got.error(), c.want) << c.what;
  }
}

class PackRunTest : public ::testing::Test {
 protected:
  // Each call gives a fresh source with the stall limit left at its default; a test that needs a
  // short one changes its own copy.
  PackSource source() {
    PackSource s;
    s.base_url = standin_.url(std::string("/desktop/files/engine/") + kPackVersion);
    s.pubkey = config::app_config().updater.pubkey;
    s.engine_dir = engine_dir_;
    s.platform = "linux-x86_64";
    return s;
  }
  // The log lists the requests for pack files in order. Reading it adds no entry, which is why the
  // tests can count exactly.
  json requests() {
    auto client = util::http_client();
    auto res = client->send({"GET", standin_.url("/__standin/engine-requests")});
    return json::parse(res->body);
  }
  void publish(const json& body) {
    // A failed assertion here returns from this helper only; the calling test is marked as failed
    // but goes on.
    ASSERT_EQ(standin_.call("/__standin/engine-pack", body.dump()), 200);
  }

  // Members are initialised in the order they stand: the folder paths below are built from data_,
  // so they must stay after it.
  testing::StandinProcess standin_{QM_SOURCE_DIR, QM_BINARY_DIR};
  TempDir data_;
  fs::path engine_dir_ = data_ / "engine";
  fs::path staging_ = engine_dir_ / (std::string(kPackVersion) + ".partial");
  fs::path pack_ = engine_dir_ / kPackVersion;
};

TEST_F(PackRunTest, InstallsTheStandinPack) {
  ASSERT_GT(standin_.port(), 0);
  // An older version's folder is already there, and the new pack has to install beside it.
  write_text(engine_dir_ / "26.01.0.0.0-1" / "vmlinux", "old");
  RecordingHost host;
  download_pack(source(), host);
  // The whole list is compared, so an extra or missing state fails as much as a wrong last one.
  EXPECT_EQ(host.states, (std::vector<std::string>{"downloading", "verifying", "installed"}))
      << host.message;
  EXPECT_EQ(host.installs, 1);
  EXPECT_TRUE(pack_files_present(pack_));
  EXPECT_TRUE(fs::exists(pack_ / "manifest.json.sig"));
  EXPECT_FALSE(fs::exists(staging_));
  // The sum is 5888 bytes, the three pack files alone; the manifest and the signature stored
  // beside them are not counted.
  EXPECT_EQ(installed_bytes(pack_, "linux-x86_64"), 1856u + 1984u + 2048u);
  EXPECT_EQ(requests().size(), 5u) << "manifest, signature, three files";
}

// A link planted in the staging folder under a pack file's name: the download writes its own
// file and never the link's target, neither its length nor its bytes.
TEST_F(PackRunTest, ALinkInTheStagingFolderIsNeverFollowed) {
  ASSERT_GT(standin_.port(), 0);
  const fs::path victim = data_ / "victim.txt";
  write_text(victim, "keep me");
  // No run has made the staging folder yet, so the test creates it to have a place for the link.
  fs::create_directories(staging_);
  fs::create_symlink(victim, staging_ / "vmlinux");
  RecordingHost host;
  download_pack(source(), host);
  EXPECT_EQ(host.states.back(), "installed") << host.message;
  // Opening the link for writing would have cut or overwritten this text, so its survival shows
  // that the link was replaced rather than followed.
  EXPECT_EQ(testing::read_file(victim), "keep me");
  // If the link itself were moved into the pack, the installed file would live outside the pack
  // folder.
  EXPECT_FALSE(fs::is_symlink(pack_ / "vmlinux"));
  EXPECT_TRUE(pack_files_present(pack_));
}

// The manifest makes a pack count as installed, so a crash at any step of putting it in place
// leaves either no pack or one with the whole manifest and signature, and the next run installs
// from what the staging folder holds without fetching the files again.
TEST_F(PackRunTest, AKillAtEachStepOfTheInstallLeavesNoHalfPack) {
  ASSERT_GT(standin_.port(), 0);
  auto client = util::http_client();
  ASSERT_TRUE(client) << client.error();
  // The expected bytes are fetched directly from the server before any run. These requests are
  // logged too, which is why the count further down is a difference and not a total.
  const auto manifest = client->send({"GET", source().base_url + "/manifest.json"});
  const auto signature = client->send({"GET", source().base_url + "/manifest.json.sig"});
  ASSERT_TRUE(manifest && signature);
  const std::pair<const char*, util::WriteStage> steps[] = {
      {"manifest.json", util::WriteStage::before_rename},
      {"manifest.json", util::WriteStage::after_rename},
      {"manifest.json.sig", util::WriteStage::before_rename},
      {"manifest.json.sig", util::WriteStage::after_rename},
  };
  for (const auto& [name, stage] : steps) {
    const std::string at =
        std::string(name) + (stage == util::WriteStage::before_rename ? " before" : " after");
    // Each step starts from an empty engine folder; otherwise the pack installed at the end of the
    // previous step would still be there and the checks after the kill would mean nothing.
    fs::remove_all(engine_dir_);
    // The assertion makes sure that the run really reached this write. If the file were no longer
    // written that way, the step would fail instead of testing nothing.
    ASSERT_TRUE(qm::testing::run_until_write(name, stage, [&] {
      RecordingHost host;
      download_pack(source(), host);
    })) << at;
    // This holds even after the last rename of the signature, so both files are completed in the
    // staging folder before anything appears as the pack.
    EXPECT_FALSE(pack_files_present(pack_)) << at;
    for (const auto& [file, bytes] : {std::pair{"manifest.json", manifest->body},
                                      std::pair{"manifest.json.sig", signature->body}}) {
      // Depending on the step, the file may not exist yet; if it does, it must be whole, since a
      // rename puts complete bytes under the final name.
      if (fs::exists(staging_ / file)) {
        EXPECT_EQ(testing::read_file(staging_ / file), bytes) << at << ": " << file;
      }
    }
    // Taken after the killed run, so its requests are left out. With the three files already
    // staged, the next run adds two entries where a first install adds five.
    const std::size_t before = requests().size();
    RecordingHost next;
    download_pack(source(), next);
    EXPECT_EQ(next.states.back(), "installed") << at << ": " << next.message;
    EXPECT_EQ(testing::read_file(pack_ / "manifest.json"), manifest->body) << at;
    EXPECT_EQ(testing::read_file(pack_ / "manifest.json.sig"), signature->body) << at;
    EXPECT_EQ(requests().size() - before, 2u) << at << ": the manifest and signature only";
  }
}

TEST_F(PackRunTest, FailuresLeaveTheStagingFolder) {
  ASSERT_GT(standin_.port(), 0);
  // Longer than the 1000 bytes after which the cut and stall cases stop, so those cases really end
  // inside the file.
  const std::string a(3000, 'a');
  const std::string digest_a = util::hex_lower(util::sha256(a));
  // Builds a manifest by hand for the cases that need one at odds with the published files. The
  // defaults fit the app's version and platform, so only the files member is wrong.
  auto manifest_of = [&](const json& files, const std::string& version = kPackVersion,
                         const std::string& platform = "linux-x86_64") {
    return json{{"version", version}, {"platforms", {{platform, {{"files", files}}}}}}.dump();
  };
  const json good_file = {{"name", "vmlinux"}, {"size", a.size()}, {"sha256", digest_a}};
  struct Case {
    const char* what;
    json publish;                       // the pack published
    std::vector<std::string> controls;  // control routes called first
    std::string message;
    // Runs after the reset and the publishing and just before the download, to prepare the staging
    // folder.
    std::function<void(const fs::path& staging)> before = {};
    // Short only where the stall is what the case is about; otherwise the program's own.
    std::optional<std::chrono::milliseconds> stall = {};
  };
  auto files = json{{"vmlinux", b64(a)}};
  // In the 416 case the staging folder holds 3000 bytes of a file said to have 3010, so the run
  // asks for the rest from byte 3000, where the server's 3000-byte file has nothing left. The file
  // with size 100 carries the right digest for all 3000 bytes, so its size alone must make it
  // fail. A stall in the body reads as an interruption that can resume, a stall on the manifest as
  // a server out of reach.
  const std::vector<Case> cases = {
      {"other version",
       {{"files", files}, {"version", "26.01.0.0.0-1"}},
       {},
       "The pack on the server does not match this app version."},
      {"other platform",
       {{"files", files}, {"platform", "windows-x86_64"}},
       {},
       "Offline editing is not available for this computer yet. Documents open with the "
       "Quillmark server."},
      {"bad name",
       {{"files", files},
        {"manifest",
         manifest_of(json::array({{{"name", "../x"}, {"size", 1}, {"sha256", digest_a}}}))}},
       {},
       kManifestInvalid},
      {"upper-case digest",
       {{"files", files},
        {"manifest", manifest_of(json::array({{{"name", "vmlinux"},
                                               {"size", a.size()},
                                               {"sha256",
                                                [&] {
                                                  // A copy is changed because the other cases use
                                                  // digest_a in lower case. The digest is correct
                                                  // apart from its case, so the comparison is exact
                                                  // and not case-blind.
                                                  std::string up = digest_a;
                                                  for (char& c : up)
                                                    c = static_cast<char>(std::toupper(c));
                                                  return up;
                                                }()}}}))}},
       {},
       "vmlinux failed its integrity check and was removed. Try again."},
      {"file longer than its size",
       {{"files", files},
        {"manifest",
         manifest_of(json::array({{{"name", "vmlinux"}, {"size", 100}, {"sha256", digest_a}}}))}},
       {},
       "vmlinux failed its integrity check and was removed. Try again."},
      {"status",
       {{"files", files}},
       {"/__standin/engine-status?code=503"},
       "The pack is not available right now (HTTP 503)."},
      {"416 past the end",
       {{"files", files},
        {"manifest", manifest_of(json::array(
                         {{{"name", "vmlinux"}, {"size", a.size() + 10}, {"sha256", digest_a}}}))}},
       {},
       "Download failed (HTTP 416).",
       [&](const fs::path& s) { write_text(s / "vmlinux", a); }},
      {"stalled body",
       {{"files", files}},
       {"/__standin/engine-stall?path=vmlinux&after=1000"},
       "The download was interrupted. It will resume where it stopped.",
       {},
       std::chrono::milliseconds(1500)},
      {"stalled manifest",
       {{"files", files}},
       {"/__standin/engine-stall?path=manifest.json&after=-1"},
       "Could not reach Quillmark. Check your connection and try again.",
       {},
       std::chrono::milliseconds(1500)},
      {"cut file",
       {{"files", files}},
       {"/__standin/engine-cut?path=vmlinux&after=1000"},
       "The download was interrupted. It will resume where it stopped."},
  };
  (void)good_file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's pack and control settings. It must come before the publishing and
    // the control routes below, which it would otherwise undo.
    ASSERT_EQ(standin_.call("/__standin/engine-reset"), 200);
    publish(c.publish);
    for (const auto& route : c.controls) ASSERT_EQ(standin_.call(route), 200);
    if (c.before) c.before(staging_);
    RecordingHost host;
    PackSource src = source();
    if (c.stall) src.stall = *c.stall;
    download_pack(src, host);
    // The test stops here on an empty list, because back() on an empty vector is undefined.
    ASSERT_FALSE(host.states.empty()) << c.what;
    EXPECT_EQ(host.states.back(), "error") << c.what;
    EXPECT_EQ(host.message, c.message) << c.what;
    // The folder stays even where the run failed at the manifest, so the next attempt can use
    // whatever was already fetched.
    EXPECT_TRUE(fs::is_directory(staging_)) << c.what;
    EXPECT_FALSE(fs::exists(pack_)) << c.what;
    // A vmlinux left by this case would make the next one ask for a range, and it would fail or
    // pass for the wrong reason.
    fs::remove_all(staging_);
  }
}

TEST_F(PackRunTest, SignaturesAndResumes) {
  ASSERT_GT(standin_.port(), 0);
  // The file has 819200 bytes, and its halves differ so that bytes put at a wrong offset show up
  // in the comparison.
  const std::string big = std::string(400 * 1024, 'b') + std::string(400 * 1024, 'c');
  // A legacy signature passes; a transfer cut in the middle asks for the rest by its length.
  publish({{"files", {{"rootfs.img", b64(big)}}}, {"legacy", true}});
  ASSERT_EQ(standin_.call("/__standin/engine-cut?path=rootfs.img&after=300000"), 200);
  RecordingHost first;
  download_pack(source(), first);
  EXPECT_EQ(first.message, "The download was interrupted. It will resume where it stopped.");
  // The part received before the cut is kept to the byte; its length is the offset from which the
  // next run asks.
  EXPECT_EQ(fs::file_size(staging_ / "rootfs.img"), 300000u);
  // The route without a path lifts the cut, so that the second run can get to the end.
  ASSERT_EQ(standin_.call("/__standin/engine-cut"), 200);
  // A server that ignores the range sends the whole file again: it is rewritten, not appended.
  ASSERT_EQ(standin_.call("/__standin/engine-ignore-range?on=1"), 200);
  RecordingHost second;
  download_pack(source(), second);
  EXPECT_EQ(second.states.back(), "installed") << second.message;
  // Appending the full answer to the partial file would give 300000 + 819200 = 1119200 bytes, so
  // equality shows that the file was started over.
  EXPECT_EQ(testing::read_file(pack_ / "rootfs.img"), big);
  const json log = requests();
  ASSERT_FALSE(log.empty());
  // The client did ask for the rest; it was the server that sent the whole file.
  EXPECT_EQ(log.back()["range"], "bytes=300000-");

  // The signature of one manifest does not pass for another.
  auto client = util::http_client();
  const std::string sig = client->send({"GET", source().base_url + "/manifest.json.sig"})->body;
  // The new pack is served with the signature saved from the first one. The pack installed by the
  // second run is still in place, and the third run checks the server's manifest all the same.
  publish({{"files", {{"vmlinux", b64("other")}}}, {"signature", sig}});
  RecordingHost third;
  download_pack(source(), third);
  EXPECT_EQ(third.message, "The pack signature does not match.");
}

TEST_F(PackRunTest, CancelEndsTheRunAndTheNextResumes) {
  ASSERT_GT(standin_.port(), 0);
  publish({{"sizes", {{"vmlinux", 2 * 1024 * 1024}}}, {"seed", 3}});
  // The stall comes at 1 MiB of a 2 MiB file, so the transfer is half done and waiting when the
  // test cancels it.
  ASSERT_EQ(standin_.call("/__standin/engine-stall?path=vmlinux&after=1048576"), 200);
  RecordingHost host;
  // The run needs its own thread because download_pack blocks until it ends. The host must outlive
  // that thread, so the test joins it before reading the results.
  std::thread run([&] { download_pack(source(), host); });
  // Cancelled while the transfer waits for bytes that do not come.
  while (!fs::exists(staging_ / "vmlinux") || fs::file_size(staging_ / "vmlinux") < 1048576)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto t0 = std::chrono::steady_clock::now();
  host.cancel = true;
  run.join();
  // Not after the stall limit's minute.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  // RecordingHost stores a message only for an error state, so a cancelled run is reported as an
  // error with this text.
  EXPECT_EQ(host.message, "Download cancelled.");
  // Cancelling drops nothing: the 1048576 bytes already on disk are the offset of the range asked
  // for below.
  EXPECT_EQ(fs::file_size(staging_ / "vmlinux"), 1048576u);
  ASSERT_EQ(standin_.call("/__standin/engine-stall"), 200);
  RecordingHost next;
  download_pack(source(), next);
  EXPECT_EQ(next.states.back(), "installed") << next.message;
  EXPECT_EQ(requests().back()["range"], "bytes=1048576-");
}

}  // namespace
}  // namespace qm::engine

namespace qm::engine {
namespace {

// A download killed at any moment leaves a staging folder the next run resumes from.
TEST_F(PackRunTest, KilledDownloadsResumeAndVerify) {
  ASSERT_GT(standin_.port(), 0);
  // The two files add up to 64 MiB, the same as the upper end of the kill moments drawn below.
  publish(
      {{"sizes", {{"vmlinux", 24 * 1024 * 1024}, {"rootfs.img", 40 * 1024 * 1024}}}, {"seed", 9}});
  // The fixed seed repeats the same draws from one test run to the next, so a failure can be
  // followed up.
  std::mt19937 random(20261217);
  // A moment is a count of bytes on disk, so that the kills fall inside the transfer however
  // fast the build runs.
  std::uniform_int_distribution<std::uint64_t> moment(0, 64ull * 1024 * 1024);
  // Adds up the regular files in the staging folder while the child is writing there. Error codes
  // take the place of exceptions because files may vanish or be renamed during the scan, and a
  // folder that does not exist yet counts as 0.
  auto staged = [&] {
    std::uint64_t sum = 0;
    std::error_code ec;
    for (fs::directory_iterator it(staging_, ec), end; !ec && it != end; it.increment(ec))
      sum += it->is_regular_file(ec) ? it->file_size(ec) : 0;
    return sum;
  };
  int killed = 0;
  for (int i = 0; i < 30; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither goes on with the loop nor runs the fixture's
    // teardown, and output buffered before the fork is not written twice.
    if (child == 0) {
      RecordingHost host;
      download_pack(source(), host);
      ::_exit(0);
    }
    // The count includes what earlier runs left behind. With 30 MiB already staged and a draw of
    // 10 MiB, the loop below is skipped and the child is killed at once, which tests a kill near
    // the start.
    const std::uint64_t at = moment(random);
    int status = 0;
    bool ended = false;
    // 6000 polls of 5 ms bound the wait to about 30 s plus the scans, so a hanging download is
    // killed as well and does not block the test.
    for (int polls = 0; polls < 6000 && staged() < at; ++polls) {
      // A child that ended by itself is collected here. It must not be signalled or waited for
      // again, since its process id may already belong to another process.
      if (::waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      if (::kill(child, SIGKILL) == 0) ++killed;
      ::waitpid(child, &status, 0);
    }
    // A run that got through before its kill starts the next one afresh.
    fs::remove_all(pack_);
  }
  // Without this check, a build in which each run finished before its kill would pass without
  // testing anything.
  EXPECT_GT(killed, 0);
  RecordingHost last;
  download_pack(source(), last);
  EXPECT_EQ(last.states.back(), "installed") << last.message;
  // The length is checked here; the bytes were already checked by the run, which installs only
  // files that match their digests.
  EXPECT_EQ(fs::file_size(pack_ / "rootfs.img"), 40u * 1024 * 1024);
  bool resumed = false;
  // The range entry is a string for a request that asked for part of a file. One such request is
  // enough, since the random moments do not promise one for each run.
  for (const auto& r : requests())
    if (r["range"].is_string()) resumed = true;
  EXPECT_TRUE(resumed) << "some run went on from a partial file";
}

}  // namespace
}  // namespace qm::engine
