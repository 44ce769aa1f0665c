#include "docs/windows/server_route.h"

#include <algorithm>

namespace qm::docs {

void run_server_route(const std::string& label, ServerRouteSink& sink, HealthCheck& health,
                      util::StoppableClock& clock, std::chrono::milliseconds first_delay) {
  if (!clock.sleep_for(first_delay)) return;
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
  health_->stop();
  std::vector<Probe> probes;
  {
    std::lock_guard lock(mutex_);
    probes.swap(probes_);
  }
  for (Probe& p : probes) p.thread.join();
}

void ServerRoutes::reap() {
  std::erase_if(probes_, [](Probe& p) {
    if (!p.done->load()) return false;
    p.thread.join();
    return true;
  });
}

void ServerRoutes::start(const std::string& label, std::chrono::milliseconds first_delay) {
  std::lock_guard lock(mutex_);
  reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  probes_.push_back({std::thread([this, label, done, first_delay] {
                       run_server_route(label, sink_, *health_, *clock_, first_delay);
                       done->store(true);
                     }),
                     done});
}

std::size_t ServerRoutes::running() {
  std::lock_guard lock(mutex_);
  reap();
  return probes_.size();
}

}  // namespace qm::docs
