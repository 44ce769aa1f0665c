/*
 * Gives the update tests a local https server, a maker of signed packages and fake platform
 * facilities, joined into one ShellApp. The serve_ methods store answers in service_, from which
 * answer() replies on the server's own thread, so mu_ guards every access. Tests then run a check
 * or an install and read the outcome from the notices, the tray item and the pending update.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "package_maker.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/updates/updater.h"
#include "support/http_server.h"
#include "support/run_until.h"
#include "util/worker_pool.h"

namespace qm::shell {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

inline const std::string kPackage = "the package bytes";

// What the test server answers at the manifest and package addresses.
struct Service {
  TestResponse manifest;
  TestResponse package{200, {}, kPackage};
};

class Updates : public ::testing::Test {
 protected:
  // The tray gets the install item disabled, so a test can tell that a download enabled it. The
  // versions that tests serve are measured against the running 1.4.3 set here.
  Updates() {
    auto built = facilities_.trays.create_tray(
        {"main",
         "Quillmark",
         "Quillmark",
         "",
         {},
         {platform::MenuItem::item("install_update", "Restart to update").disabled()}},
        {});
    shared_.tray = std::move(built.tray);
    config_.endpoints = {server_.url("/desktop/latest.json", "localhost")};
    config_.public_key = maker_.key("trusted");
    config_.running_version = "1.4.3";
  }

  // A manifest for `version` whose package is at /pkg, signed with the key `signer`.
  void serve_update(const std::string& version, const std::string& signer = "trusted",
                    const std::string& package = kPackage) {
    serve_signed(version, package, maker_.sign(signer, package));
  }
  void serve_signed(const std::string& version, const std::string& package,
                    const std::string& signature);
  void serve_manifest(TestResponse response) {
    std::lock_guard lock(mu_);
    service_.manifest = std::move(response);
  }
  // Call it after serve_update or serve_signed, which overwrite the package as well.
  void serve_package(TestResponse response) {
    std::lock_guard lock(mu_);
    service_.package = std::move(response);
  }

  TestResponse answer(const TestRequest& request) {
    std::lock_guard lock(mu_);
    if (request.target == "/desktop/latest.json") return service_.manifest;
    if (request.target == "/pkg") return service_.package;
    return {404, {}, "none"};
  }

  void check(bool manual) { check_for_updates(app_, config_, manual); }

  // The notices shown since the last forget_notices(). Notices reach the desktop from the UI
  // thread, so what is queued there runs first.
  std::vector<std::pair<std::string, std::string>> notices() {
    facilities_.window_side.loop.run_pending();
    std::vector<std::pair<std::string, std::string>> out;
    const auto all = facilities_.notifications.notices();
    // Skips what was already seen: after forget_notices() at two notices, a third is returned
    // alone. Reading does not move the mark, so repeated calls give the same list.
    for (std::size_t i = seen_notices_; i < all.size(); ++i) {
      out.emplace_back(all[i].title, all[i].body);
    }
    return out;
  }
  // Runs the queued work first; a notice still waiting there would otherwise count as new later
  // on.
  void forget_notices() {
    facilities_.window_side.loop.run_pending();
    seen_notices_ = facilities_.notifications.notices().size();
  }
  // Takes the lock itself and hands out a copy of the version, which stays valid after an install
  // has taken the update.
  std::optional<std::string> pending_version() {
    std::lock_guard lock(shared_.pending_update_lock);
    if (!shared_.pending_update) return std::nullopt;
    return shared_.pending_update->version;
  }
  platform::MenuItem install_item() const { return shared_.tray->menu().at(0); }

  // Runs what is posted to the UI thread until `done` is ready, and once more after.
  void finish(std::future<void> done) {
    auto& loop = facilities_.window_side.loop;
    (void)qm::testing::run_until(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        [&] { return loop.run_pending() > 0; }, std::chrono::seconds(60));
    // The future can become ready while work posted just before it is still queued, so the loop is
    // run once more. The assertion after it leaves only this helper; the calling test goes on.
    loop.run_pending();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }

  // mu_ and service_ come before server_, so they exist before the first request can be answered
  // and are destroyed after the server.
  std::mutex mu_;
  Service service_;
  TestHttpServer server_{[this](const TestRequest& r) { return answer(r); }, true};
  qm::testing::PackageMaker maker_;
  platform::fake::Facilities facilities_;
  config::AppContext context_ = config::build_context(config::builtin_assets());
  Shared shared_;
  services::Notices notices_;
  util::WorkerPool pool_{{.async_threads = 2}};
  ShellApp app_{{facilities_.platform, context_, pool_}, shared_, notices_};
  UpdateConfig config_;
  std::size_t seen_notices_ = 0;
};

}  // namespace qm::shell
