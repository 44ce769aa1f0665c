/*
 * Runs the threads that keep asking whether the service answers, with growing pauses between
 * tries. ServerRoutes starts a thread per probe, and each runs one of the two free functions until
 * the service answers, the document is closed or the clock stops. A finished thread raises its
 * done flag, and the next start, watch or running call joins it and drops its entry under mutex_.
 */
#include "docs/windows/server_route.h"

#include <algorithm>

namespace qm::docs {

bool run_server_route(const std::string& label, ServerRouteSink& sink, HealthCheck& health,
                      util::StoppableClock& clock, std::chrono::milliseconds first_delay) {
  if (!clock.sleep_for(first_delay)) return false;
  int delay = kFirstRetrySeconds;
  // Asked again after each pause, so a document closed during the wait gets no further probe.
  while (sink.is_open(label)) {
    if (health.reachable()) {
      sink.service_reachable(label);
      return true;
    }
    sink.service_unreachable(label, delay);
    if (!clock.sleep_for(std::chrono::seconds(delay))) return false;
    // 16 doubles to 32 and is cut to 30, where the delay then stays.
    delay = std::min(delay * 2, kMaxRetrySeconds);
  }
  return false;
}

void run_service_watch(const std::string& label, ServerRouteSink& sink, HealthCheck& health,
                       util::StoppableClock& clock) {
  int delay = kFirstRetrySeconds;
  while (sink.is_open(label)) {
    const bool reachable = health.reachable();
    sink.service_answered(label, reachable);
    if (reachable) return;
    if (!clock.sleep_for(std::chrono::seconds(delay))) return;
    delay = std::min(delay * 2, kMaxRetrySeconds);
  }
}

ServerRoutes::ServerRoutes(ServerRouteSink& sink, std::shared_ptr<HealthCheck> health,
                           std::unique_ptr<util::StoppableClock> clock)
    : sink_(sink), health_(std::move(health)), clock_(std::move(clock)) {}

ServerRoutes::~ServerRoutes() {
  // Both stops come before the joins: they end a pause or a check under way, without which a join
  // could wait out a 30 s pause.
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
    // The flag is raised after run has returned, so this join hardly waits although mutex_ is
    // held.
    if (!p.done->load()) return false;
    p.thread.join();
    return true;
  });
}

void ServerRoutes::spawn(const std::string& label, bool watch, std::function<void()> run) {
  // Shared between the entry and its thread, since entries move when the vector grows or is erased
  // from.
  auto done = std::make_shared<std::atomic<bool>>(false);
  probes_.push_back({label, watch, std::thread([run = std::move(run), done] {
                       run();
                       done->store(true);
                     }),
                     done});
}

void ServerRoutes::start(const std::string& label, std::chrono::milliseconds first_delay) {
  std::lock_guard lock(mutex_);
  reap();
  spawn(label, false, [this, label, first_delay] {
    (void)run_server_route(label, sink_, *health_, *clock_, first_delay);
  });
}

void ServerRoutes::watch(const std::string& label) {
  std::lock_guard lock(mutex_);
  reap();
  // A watch under way tells the page its answers already.
  if (std::ranges::any_of(probes_, [&](const Probe& p) { return p.watch && p.label == label; })) {
    return;
  }
  spawn(label, true, [this, label] { run_service_watch(label, sink_, *health_, *clock_); });
}

std::size_t ServerRoutes::running() {
  std::lock_guard lock(mutex_);
  reap();
  return probes_.size();
}

}  // namespace qm::docs
