#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/stoppable_clock.h"

namespace qm::docs {

inline constexpr std::chrono::milliseconds kFirstProbeDelay{300};
inline constexpr int kFirstRetrySeconds = 2;
inline constexpr int kMaxRetrySeconds = 30;

// Whether the service answers "/v1/office/health" at all: any HTTP status counts. Blocks.
class HealthCheck {
 public:
  virtual ~HealthCheck() = default;
  virtual bool reachable() = 0;
  // Ends a check under way (unreachable) and every later one: the program is quitting.
  virtual void stop() {}
};

// What the probe of one document reaches. `is_open` from the probe's thread; the other two post
// their work to the UI thread.
class ServerRouteSink {
 public:
  virtual ~ServerRouteSink() = default;
  virtual bool is_open(const std::string& label) = 0;
  virtual void service_reachable(const std::string& label) = 0;
  virtual void service_unreachable(const std::string& label, int retry_s) = 0;
  // A probe for the document page: what the service answered. Posts its work to the UI thread.
  virtual void service_answered(const std::string& /*label*/, bool /*reachable*/) {}
};

// One document's wait for the service: 300 ms (or the delay given), then a probe; while unreachable
// the page is told and the next try comes after 2, 4, 8, 16, then every 30 s. Ends once reachable,
// when the document is closed, or when the clock is stopped. True once reachable.
bool run_server_route(const std::string& label, ServerRouteSink& sink, HealthCheck& health,
                      util::StoppableClock& clock,
                      std::chrono::milliseconds first_delay = kFirstProbeDelay);

// A probe for a document page that found the service silent, or whose save goes to the service:
// a probe now, then after 2, 4, 8, 16, then every 30 s while unreachable; every answer is told.
// Ends once reachable, when the document is closed, or when the clock is stopped.
void run_service_watch(const std::string& label, ServerRouteSink& sink, HealthCheck& health,
                       util::StoppableClock& clock);

// The probe threads, each one document's; stopped and joined when this goes.
class ServerRoutes {
 public:
  ServerRoutes(ServerRouteSink& sink, std::shared_ptr<HealthCheck> health,
               std::unique_ptr<util::StoppableClock> clock);
  ~ServerRoutes();
  ServerRoutes(const ServerRoutes&) = delete;
  ServerRoutes& operator=(const ServerRoutes&) = delete;

  void start(const std::string& label, std::chrono::milliseconds first_delay = kFirstProbeDelay);
  // Watches the service for the document page; nothing while a watch of the document runs.
  void watch(const std::string& label);
  // Probes still at work (the finished ones are joined here).
  std::size_t running();

 private:
  void reap();                                                                  // under mutex_
  void spawn(const std::string& label, bool watch, std::function<void()> run);  // under mutex_
  ServerRouteSink& sink_;
  std::shared_ptr<HealthCheck> health_;
  std::unique_ptr<util::StoppableClock> clock_;
  struct Probe {
    std::string label;
    bool watch = false;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Probe> probes_;  // finished ones are joined when the next one starts
};

}  // namespace qm::docs
