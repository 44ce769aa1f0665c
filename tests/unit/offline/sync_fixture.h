/*
 * Lets sync tests run a pass against a local HTTP server that plays the service. FakeLinks records
 * what a pass asks of the app, Service answers requests from settable values, and SyncFixture
 * joins the links to an offline state that its constructor starts. A pass knows Service only by
 * its origin URL, so a test steers it through the atomics and reads the outcome from the request
 * list, the links and the locked state. The answering callback reads atomics or takes a mutex,
 * because a test may change or read values while a round runs.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "offline/sync/sync_pass.h"
#include "support/http_server.h"
#include "support/offline_fixture.h"

namespace qm::offline::testing {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

inline constexpr char kCookie[] = "qmk_session=t";

struct FakeLinks final : SyncLinks {
  std::optional<std::string> session_cookie_header() override { return cookie; }
  void notify_offline_change() override { ++notified; }
  void open_signin() override { ++signins; }
  void show_notice(const std::string& title, const std::string& body) override {
    // The vectors need the lock because a round may run on a thread other than the test's; the two
    // counters are atomic for the same reason.
    std::lock_guard lock(mu);
    notices.push_back(title + "|" + body);
  }
  void upload_conflict(const std::string& id, const std::string&) override {
    std::lock_guard lock(mu);
    conflicts.push_back(id);
  }
  void copy_unreadable(const std::string& id, const std::string&) override {
    std::lock_guard lock(mu);
    unreadable.push_back(id);
  }
  // Starts signed in. It is read without the lock, so change it only while no round is running.
  std::optional<std::string> cookie = kCookie;
  std::atomic<int> notified{0};
  std::atomic<int> signins{0};
  std::mutex mu;
  std::vector<std::string> notices;
  std::vector<std::string> conflicts;
  std::vector<std::string> unreadable;
};

// The service: health, sign-in status, the assistant and the document storage.
struct Service {
  std::atomic<int> health{200};
  std::atomic<int> status{200};
  std::atomic<int> ai_status{200};
  std::atomic<int> put_status{200};
  std::atomic<int> version{10};
  std::atomic<int> copy_status{200};
  std::atomic<int> download_status{200};
  std::string service_bytes = "the service's bytes";
  std::mutex mu;
  std::vector<std::string> log;  // "METHOD /path", " timestamp" when that header came
  std::vector<std::pair<std::string, std::string>> copies;  // target, body of copy uploads
  // Declared after the values that answer() reads, so they exist before the server can call it and
  // outlive the server.
  TestHttpServer server{[this](const TestRequest& r) { return answer(r); }};

  virtual ~Service() = default;
  virtual void on_contents(const TestRequest&) {}
  TestResponse answer(const TestRequest& r) {
    const std::string p = r.path();
    {
      // Released before the answer is chosen: the download branch locks `mu` again, and a
      // std::mutex must not be locked twice by one thread.
      std::lock_guard lock(mu);
      log.push_back(r.method + " " + p +
                    (r.has_header("X-COOL-WOPI-Timestamp") ? " timestamp" : ""));
      if (p == "/v1/office/files" && r.method == "PUT") copies.push_back({r.target, r.body});
    }
    if (p == "/v1/office/files" && r.method == "PUT") return TestResponse{copy_status.load()};
    if (p.ends_with("/download")) {
      std::lock_guard lock(mu);
      return TestResponse{download_status.load(),
                          {{"x-wopi-itemversion", std::to_string(version.load())}},
                          service_bytes};
    }
    if (p == "/v1/office/health") return TestResponse{health.load()};
    if (p == "/v1/docs-ai/status")
      return TestResponse{status.load(), {}, R"({"offline_grace_hours":2})"};
    if (p == "/v1/docs-ai/run") return TestResponse{ai_status.load(), {}, R"({"text":"done"})"};
    if (p.ends_with("/open")) return TestResponse{200, {}, R"({"access_token":"tok"})"};
    if (p.ends_with("/contents")) {
      on_contents(r);
      // Raised on each contents request, whatever `put_status` says: from 10, the first answer
      // carries 11 and later file info reports 11.
      const int v = ++version;
      return TestResponse{put_status.load(), {{"x-wopi-itemversion", std::to_string(v)}}, ""};
    }
    // This prefix matches the contents path too, so that check has to come first.
    if (p.starts_with("/wopi/files/")) {
      return TestResponse{200,
                          {},
                          R"({"Version":")" + std::to_string(version.load()) +
                              R"(","LastModifiedTime":"2026-01-01T00:00:00Z"})"};
    }
    return TestResponse{404};
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
};

struct SyncFixture : OfflineFixture {
  SyncFixture() { start(); }
  SyncPass pass(Service& s) { return SyncPass(slot, links, markers, s.origin()); }
  SyncPass pass(const std::string& origin) { return SyncPass(slot, links, markers, origin); }
  // A due time equal to now already counts as due.
  void due() { offline->lock()->next_sync = clock.now(); }
  // A document edited offline: its sealed copy, indexed at `version`, and its upload.
  void edited(const std::string& id, const std::string& version, const std::string& bytes) {
    // Caching "old" first gives the index its version; the queued upload takes its base version
    // from there, so the order matters. A failed ASSERT leaves only this helper, not the calling
    // test.
    ASSERT_TRUE(cache_cloud_copy(slot, id, id + ".docx", version, this->bytes("old")).ok());
    ASSERT_TRUE(
        write_sealed_copy(slot, dir() / "cloud" / (id + ".qmcache"), this->bytes(bytes)).ok());
    queue_upload(*offline, id, id + ".docx");
  }
  FakeLinks links;
  MarkerStore markers{store};
};

}  // namespace qm::offline::testing
