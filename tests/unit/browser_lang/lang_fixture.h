/*
 * Runs a LangSync against a local HTTP server, a fake cookie store and a fixed clock, so a test
 * can read what it did straight after the call. sync() wires its callbacks to the fields here, and
 * spawn runs the work before it returns, so no waiting or locking is needed. Set the cookies,
 * local and on_sleep first, then start the sync and check the records.
 */
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/lang/lang_sync.h"
#include "support/fake_cookie_store.h"
#include "support/http_server.h"

namespace qm::browser::testing {

inline constexpr char kHost[] = "svc.test";
inline constexpr std::uint64_t kClockMs = 1'700'000'000'000;

using qm::testing::FakeCookieStore;

// A profile endpoint, a fixed clock, threads run where they are started, and what the sync
// asked the browser to do.
class LangFixture {
 public:
  explicit LangFixture(qm::testing::TestResponse prefs = {200, {}, "{}"})
      : server([this](const qm::testing::TestRequest& r) {
          // A PUT gets an empty object whatever prefs holds; other methods get answer, which is
          // read when the request comes and not when the server is built.
          if (r.path() != "/v1/me/prefs") return qm::testing::TestResponse{404};
          return r.method == "PUT" ? qm::testing::TestResponse{200, {}, "{}"} : answer;
        }),
        answer(std::move(prefs)) {}

  // The callbacks hold this, so the sync must not outlive the fixture.
  std::shared_ptr<LangSync> sync() {
    LangSyncEnv env;
    env.service_origin = server.url("");
    env.service_host = kHost;
    env.cookies = store;
    env.now_ms = [] { return kClockMs; };
    env.local_language = [this] { return local; };
    env.apply_language = [this](const std::string& code, std::uint64_t stamp) {
      applied.emplace_back(code, stamp);
    };
    env.spawn = [this](std::function<void()> fn) {
      ++threads;
      fn();
      return true;
    };
    // No real time passes; on_sleep lets a test act in the middle of the wait.
    env.sleep = [this](std::chrono::milliseconds d) {
      slept.push_back(d);
      if (on_sleep) on_sleep();
    };
    env.log = [this](const std::string& line) { logged.push_back(line); };
    return std::make_shared<LangSync>(std::move(env));
  }
  void sign_in() { store->add("qmk_session", "tok"); }

  qm::testing::TestHttpServer server;
  qm::testing::TestResponse answer;
  std::shared_ptr<FakeCookieStore> store = std::make_shared<FakeCookieStore>();
  LocalLang local{"en", 0};
  std::vector<std::pair<std::string, std::uint64_t>> applied;
  std::vector<std::chrono::milliseconds> slept;
  std::function<void()> on_sleep;
  std::vector<std::string> logged;
  int threads = 0;
};

}  // namespace qm::browser::testing
