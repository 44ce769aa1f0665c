/*
 * Runs update checks against a local https server and compares three things afterwards: the
 * notices shown, the update left in shared_.pending_update and the requests the server received. A
 * test first sets what is served, then starts a check, then reads the results, since serving and
 * reading both go through state that the server's thread and the pool's threads also touch.
 * Notices pass through the fake UI loop, so they are read with notices(), which runs that loop.
 * Time is either real, with long upper bounds, or moved by hand through the fake loop's clock.
 */
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/run_until.h"
#include "update_fixture.h"

namespace qm::shell {
namespace {

// One fixture serves all rows, so the loop at the end puts back whatever an earlier row may have
// changed before the next row sets up its own answers. Manual and background runs of the same
// answer sit side by side because they differ in what is told: a background check speaks only when
// an update is ready.
TEST_F(Updates, EachAnswerOfTheServiceAndWhatThePersonIsTold) {
  // Over plain http, a manifest that would be taken as it stands: its package is the https one.
  const std::string plain_manifest = nlohmann::json{
      {"version", "1.5.0"},
      {"url", server_.url("/pkg", "localhost")},
      {"signature",
       maker_.sign("trusted", kPackage)}}.dump();
  // Answers with a complete, rightly signed update on purpose. If a check did follow an address to
  // this server, it would succeed and leave an update pending, so the row would fail instead of
  // passing through some unrelated error.
  TestHttpServer plain([&](const TestRequest& r) {
    return TestResponse{200, {}, r.target == "/desktop/latest.json" ? plain_manifest : kPackage};
  });
  const std::string plain_package = plain.url("/pkg", "localhost");
  const std::string plain_endpoint = plain.url("/desktop/latest.json", "localhost");
  // Kept because the last row overwrites config_.endpoints; each pass restores it from here.
  const std::string endpoint = config_.endpoints.at(0);
  using Notices = std::vector<std::pair<std::string, std::string>>;
  // Shared by the manual and the background row, as a downloaded update is announced in both.
  const Notices ready = {{"Quillmark update ready",
                          "Version 1.5.0 is downloaded. Choose \"Restart to update\" from the tray "
                          "menu."}};
  struct Case {
    std::string what;
    // Runs after the defaults are restored, so a row sets only what differs. It must set the
    // manifest, which the loop does not reset.
    std::function<void()> serve;
    bool manual;
    // The exact notices expected, in order, as title and body; an empty list means that nothing
    // may be shown.
    Notices notices;
    std::string notice_body_part;  // checked instead of the whole body when set
    // Whether a verified package must be left for installing.
    bool pending;
  } cases[] = {
      {"204",
       [&] {
         serve_manifest({204, {}, ""});
       },
       true,
       {{"Quillmark is up to date", "Version 1.4.3"}},
       "",
       false},
      {"204 in the background",
       [&] {
         serve_manifest({204, {}, ""});
       },
       false,
       {},
       "",
       false},
      {"the same version",
       [&] { serve_update("1.4.3"); },
       true,
       {{"Quillmark is up to date", "Version 1.4.3"}},
       "",
       false},
      {"an older version",
       [&] { serve_update("1.4.2"); },
       true,
       {{"Quillmark is up to date", "Version 1.4.3"}},
       "",
       false},
      {"a pre-release of the running version",
       [&] { serve_update("1.4.3-rc.1"); },
       true,
       {{"Quillmark is up to date", "Version 1.4.3"}},
       "",
       false},
      {"newer, good signature", [&] { serve_update("1.5.0"); }, true, ready, "", true},
      {"newer, good signature, in the background", [&] { serve_update("1.5.0"); }, false, ready, "",
       true},
      {"newer, signed with another key",
       [&] { serve_update("1.5.0", "other"); },
       true,
       {{"Update failed", ""}},
       "not signed by Quillmark",
       false},
      {"newer, another key, in the background",
       [&] { serve_update("1.5.0", "other"); },
       false,
       {},
       "",
       false},
      {"newer, package changed after signing",
       [&] {
         serve_update("1.5.0");
         // Must come after serve_update, which sets the package too. The signature was made over
         // kPackage, so one more byte is enough to make it wrong.
         serve_package({200, {}, kPackage + "!"});
       },
       true,
       {{"Update failed", ""}},
       "not signed by Quillmark",
       false},
      {"newer, package missing",
       [&] {
         serve_update("1.5.0");
         // The manifest is accepted and only the download fails, hence the title "Update failed"
         // and not "Could not check for updates".
         serve_package({404, {}, "gone"});
       },
       true,
       {{"Update failed", "Download request failed with status: 404"}},
       "",
       false},
      {"a server error",
       [&] {
         serve_manifest({500, {}, "oops"});
       },
       true,
       {{"Could not check for updates", "Update check failed with status: 500"}},
       "",
       false},
      {"a server error in the background",
       [&] {
         serve_manifest({500, {}, "oops"});
       },
       false,
       {},
       "",
       false},
      {"not a manifest",
       [&] {
         serve_manifest({200, {}, "<html>"});
       },
       true,
       {{"Could not check for updates", "The update manifest is not a JSON object"}},
       "",
       false},
      {"no package for this platform",
       [&] {
         // The version is newer than 1.4.3, so the check cannot end at "up to date" before it
         // looks for a package; the only one listed is for Windows.
         serve_manifest(
             {200,
              {},
              R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})"});
       },
       true,
       {{"Could not check for updates", "The update manifest has no package for linux-x86_64"}},
       "",
       false},
      {"a package over plain http",
       [&] {
         // Uses the form with url and signature at the top level. The address is turned down
         // before the signature matters, so "s" need not be a real one.
         serve_manifest(
             {200, {}, R"({"version":"2.0.0","url":"http://localhost/pkg","signature":"s"})"});
       },
       true,
       {{"Update failed",
         "The update package address is not an https address: http://localhost/pkg"}},
       "",
       false},
      {"a package redirected to plain http",
       [&] {
         serve_update("1.5.0");
         // The address in the manifest is https and passes; only the redirect's target is plain
         // http, so the rule has to hold after each step and not just for the first address.
         serve_package({302, {{"Location", plain_package}}, "moved"});
       },
       true,
       {{"Update failed",
         "The update package was redirected to an address that is not https: " + plain_package}},
       "",
       false},
      {"a manifest redirected to plain http",
       [&] {
         serve_update("1.5.0");
         // Replaces only the manifest; the package from serve_update stays good. Following the
         // redirect would therefore end in a pending update.
         serve_manifest({302, {{"Location", plain_endpoint}}, "moved"});
       },
       true,
       {{"Could not check for updates",
         "The update manifest was redirected to an address that is not https: " + plain_endpoint}},
       "",
       false},
      {"a manifest redirected to plain http, in the background",
       [&] {
         serve_update("1.5.0");
         // A 301 here and a 302 in the row above, so both kinds of redirect are covered.
         serve_manifest({301, {{"Location", plain_endpoint}}, "moved"});
       },
       false,
       {},
       "",
       false},
      {"an endpoint over plain http",
       [&] {
         serve_update("1.5.0");
         // Changes the configuration instead of the answer: the very first address is plain http
         // and must be refused before a connection is made.
         config_.endpoints = {plain_endpoint};
       },
       true,
       {{"Could not check for updates",
         "The update manifest address is not an https address: " + plain_endpoint}},
       "",
       false},
  };
  for (const Case& c : cases) {
    {
      // A pending update keeps a check from asking the service at all, so one left by the row
      // before would make this row test nothing. The lock is needed because checks write the same
      // field.
      std::lock_guard lock(shared_.pending_update_lock);
      shared_.pending_update.reset();
    }
    // Undoes the changed, missing or redirected package of an earlier row; rows that serve only a
    // manifest would otherwise inherit it.
    serve_package({200, {}, kPackage});
    config_.endpoints = {endpoint};
    // Comes before the row's check, so that notices() returns what this row alone caused.
    forget_notices();
    c.serve();
    check(c.manual);
    Notices got = notices();
    // Rows that check part of the body expect an empty one in their list, so the body is blanked
    // after the search. With no notice or several, got stays as it is and the comparison below
    // reports it.
    if (!c.notice_body_part.empty() && got.size() == 1) {
      EXPECT_NE(got[0].second.find(c.notice_body_part), std::string::npos)
          << c.what << ": " << got[0].second;
      got[0].second = "";
    }
    EXPECT_EQ(got, c.notices) << c.what;
    EXPECT_EQ(pending_version().has_value(), c.pending) << c.what;
  }
  // Counted over all rows together, which covers the plain endpoint and the redirects of both
  // manifest and package.
  EXPECT_EQ(plain.requests().size(), 0u) << "no address over plain http is ever asked";
}

TEST_F(Updates, APackageOverTheSizeLimitIsRefused) {
  serve_update("1.5.0");
  // kPackage is 17 bytes long, so the limit is 16 and the package is one byte over. The refusal
  // leaves nothing pending, which is why the second check, with a limit of 17, asks the service
  // again.
  config_.max_package_bytes = kPackage.size() - 1;
  check(true);
  const auto got = notices();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "Update failed");
  EXPECT_NE(got[0].second.find("is too large"), std::string::npos) << got[0].second;
  EXPECT_EQ(pending_version(), std::nullopt);
  config_.max_package_bytes = kPackage.size();
  serve_package({200, {}, kPackage});
  check(true);
  EXPECT_EQ(pending_version(), "1.5.0") << "exactly the limit is allowed";
}

TEST_F(Updates, ADownloadedUpdateIsKeptAndOfferedInTheTray) {
  serve_update("1.5.0");
  EXPECT_FALSE(install_item().enabled);
  check(false);
  ASSERT_EQ(pending_version(), "1.5.0");
  {
    // Held only for these reads, as the package and its address belong to state that checks can
    // write.
    std::lock_guard lock(shared_.pending_update_lock);
    const std::vector<std::uint8_t> bytes(kPackage.begin(), kPackage.end());
    EXPECT_EQ(shared_.pending_update->package, bytes);
    EXPECT_EQ(shared_.pending_update->url, server_.url("/pkg", "localhost"));
  }
  // Read without running the UI loop first, unlike notices(), so the menu has to be up to date
  // when the check returns.
  EXPECT_EQ(install_item().text, "Restart to update (1.5.0)");
  EXPECT_TRUE(install_item().enabled);
  const auto requests = server_.requests();
  // An assertion that ends the test, because the lines below index both requests. The manifest is
  // asked for first, then the package, and each names the type it expects.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[1].header("accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("user-agent"), "Quillmark-Desktop/1.4.3 updater");
}

TEST_F(Updates, APendingUpdateMakesNoRequest) {
  serve_update("1.5.0");
  check(false);
  ASSERT_EQ(server_.requests().size(), 2u);
  forget_notices();
  // Newer than the pending 1.5.0, so a check that did ask would show up in the request count and
  // in the pending version.
  serve_update("1.6.0");
  check(false);
  EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{}));
  // Waiting on the future makes sure that the check is over before its notices are counted. A
  // manual check still answers the person, though it asks the service nothing.
  check_for_updates_manual(app_, config_).get();
  EXPECT_EQ(notices(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Update ready", "Choose \"Restart to update\" from the Quillmark tray menu."}}));
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(pending_version(), "1.5.0");
}

TEST_F(Updates, WithoutAUsableKeyNothingIsAskedOrShown) {
  serve_update("1.5.0");
  // The list is built before the loop overwrites config_.public_key, so the last entry is cut from
  // the real key. Four base64 characters carry three bytes, so what is left still decodes, but to
  // something too short.
  for (std::string key : {std::string(), std::string("not base64"), config_.public_key.substr(4)}) {
    config_.public_key = key;
    check(true);
  }
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_EQ(notices().size(), 0u);
}

TEST_F(Updates, TheProgramTrustsTheUpdaterKeyOfItsBuild) {
  UpdateConfig config = update_config(context_);
  EXPECT_EQ(config.endpoints, std::vector<std::string>{"https://localhost/desktop/latest.json"});
  EXPECT_EQ(config.running_version, "1.4.3");
  // Only the endpoints are replaced, with the test server's own address; the key stays the one of
  // the build, which is what is tested here.
  config.endpoints = config_.endpoints;
  const std::filesystem::path standin = std::filesystem::path(QM_BINARY_DIR) / "standin";
  // Signing below needs the private key that belongs to the build's public key, and only the pair
  // in the build folder is at hand. With another key the rest is skipped, after the expectations
  // above have been checked.
  if (config.public_key !=
      util::base64_encode(util::as_bytes(testing::read_file(standin / "updater.pub")))) {
    GTEST_SKIP() << "this build was given an updater key of its own";
  }
  const std::filesystem::path build_key = standin / "updater.key";
  // Signed with the build's key and not the maker's "trusted" one, which this configuration does
  // not know.
  serve_signed("1.5.0", kPackage, maker_.sign_with(build_key, kPackage));
  check_for_updates(app_, config, true);
  // On failure the first notice's body is printed, as it tells why the check gave up.
  EXPECT_EQ(pending_version(), "1.5.0") << (notices().empty() ? "" : notices()[0].second);
}

// A check still waiting on the service when the program ends: the shell's end stops it and waits
// for it, since it reaches the state that goes next, and nobody is told.
TEST_F(Updates, TheShellsEndStopsACheckUnderWayAndWaitsForIt) {
  // Guards the three flags, which the test and the server's thread share. They are declared before
  // the server, so they outlive it and its handler.
  std::mutex mu;
  std::condition_variable changed;
  bool asked = false, answered = false, released = false;
  TestHttpServer held(
      [&](const TestRequest&) {
        std::unique_lock lock(mu);
        asked = true;
        changed.notify_all();
        // Keeps the request open until the test releases it. The 60 s bound keeps a failing test
        // from hanging.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        answered = true;
        return TestResponse{204, {}, ""};
      },
      true);
  config_.endpoints = {held.url("/desktop/latest.json", "localhost")};
  // Longer than every wait in this test, so a timeout of the request cannot be what ends the
  // check.
  config_.manifest_timeout = std::chrono::minutes(5);
  std::future<void> done = check_for_updates_manual(app_, config_);
  {
    std::unique_lock lock(mu);
    // Without this the stop could come before the request was sent, and no check waiting on the
    // service would have been tested.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return asked; }));
  }
  shared_.stop_blocking();
  // Waits for no time at all: the check must already be over when stop_blocking() returns.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  {
    std::lock_guard lock(mu);
    EXPECT_FALSE(answered) << "the check ran until the service answered";
    // Lets the handler return now instead of sitting out its 60 s.
    released = true;
  }
  changed.notify_all();
  EXPECT_TRUE(notices().empty());
}

TEST_F(Updates, TheNextEndpointIsTriedWhenOneFails) {
  serve_update("1.5.0");
  // Put in front, so the failing address is tried before the working one. Port 1 is expected to
  // have no listener; the timeout below bounds the wait if the connection is not refused at once.
  config_.endpoints.insert(config_.endpoints.begin(), "https://localhost:1/desktop/latest.json");
  config_.manifest_timeout = std::chrono::milliseconds(5000);
  check(true);
  EXPECT_EQ(pending_version(), "1.5.0");
}

TEST_F(Updates, TheLoopChecksAfter20SecondsThenSixHoursAfterEachCheck) {
  // A 204 leaves nothing pending. With an update pending the second check would make no request
  // and the count could not reach 2.
  serve_manifest({204, {}, ""});
  auto& loop = facilities_.window_side.loop;
  // Runs posted work until the loop has set its next timer.
  auto settle = [&](std::size_t requests) {
    // Needs both conditions: the request reaches the server before the check is finished, and the
    // next timer is set only later. Advancing the clock in between would move it past no timer,
    // and the six hours would be counted from the wrong moment.
    qm::testing::run_until(
        [&] { return server_.requests().size() >= requests && loop.timer_count() != 0; },
        [&] { return loop.run_pending(); }, std::chrono::seconds(20));
  };
  update_loop(app_, config_);
  // The clock stops 1 ms short of 20 s, and the next millisecond makes the check due; this pins
  // the delay from both sides.
  loop.advance(19'999);
  EXPECT_EQ(server_.requests().size(), 0u);
  loop.advance(1);
  settle(1);
  EXPECT_EQ(server_.requests().size(), 1u);
  // Six hours are 6 * 60 * 60 * 1000 = 21,600,000 ms, again approached to within 1 ms.
  loop.advance(21'600'000 - 1);
  EXPECT_EQ(server_.requests().size(), 1u);
  loop.advance(1);
  settle(2);
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(notices().size(), 0u) << "background checks are silent";
}

}  // namespace
}  // namespace qm::shell
