#include "docs/windows/server_route.h"

#include <algorithm>

namespace qm::docs {

void run_server_route(const std::string& label, ServerRouteSink& sink, HealthCheck& health,
                      util::StoppableClock& clock) {
  if (!clock.sleep_for(kFirstProbeDelay)) return;
  int delay = kFirstRetrySeconds;
  while (sink.is_open(label)) {
    if (health.reachable()) {
      sink.service_reachable(label);
      return;
    }
    sink.service_unreachable(label, delay);
    if (!clock.sleep_for(std::chrono::seconds(delay))) return;
    delay = std::min(delay * 2, kMaxRetrySeconds);
  }
}

ServerRoutes::ServerRoutes(ServerRouteSink& sink, std::shared_ptr<HealthCheck> health,
                           std::unique_ptr<util::StoppableClock> clock)
    : sink_(sink), health_(std::move(health)), clock_(std::move(clock)) {}

ServerRoutes::~ServerRoutes() {
  clock_->stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

void ServerRoutes::start(const std::string& label) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back([this, label] { run_server_route(label, sink_, *health_, *clock_); });
}

}  // namespace qm::docs
