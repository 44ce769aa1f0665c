#pragma once

#include <chrono>
#include <cstdint>

#include "local/transport/body_budget.h"
#include "local/transport/listener.h"
#include "local/transport/local_request.h"
#include "local/transport/request_reader.h"

namespace qm::local {

// Where a request that passed the host's checks goes.
class RequestRoutes {
 public:
  virtual ~RequestRoutes() = default;
  virtual void route(Connection& connection, const LocalRequest& request, BodyBudget& bodies) = 0;
};

// Whether the request names this host as a page of its own would: Host "127.0.0.1:<port>" (below
// "/wopi/files/" also the engine's fixed `kEngineWopiHost`), and an Origin, when sent,
// "http://127.0.0.1:<port>". Anything else may be a site's page reaching here through a
// rebinding name or a cross-site request.
bool host_and_origin_allowed(const LocalRequest& request, std::uint16_t port);

// Reads one request, closes the connection unanswered when its head cannot be read, answers 403
// "forbidden" when the host's checks refuse it, and hands it to the routes otherwise.
class RequestHandler final : public ConnectionHandler {
 public:
  // `read_timeout`: how long each read of the request may wait for the client; `head_deadline`:
  // how long the whole head may take.
  RequestHandler(RequestRoutes& routes, BodyBudget& bodies,
                 std::chrono::seconds read_timeout = kReadTimeout,
                 std::chrono::milliseconds head_deadline = kHeadDeadline)
      : routes_(routes),
        bodies_(bodies),
        read_timeout_(read_timeout),
        head_deadline_(head_deadline) {}
  // The listener's port, once it is known.
  void set_port(std::uint16_t port) { port_ = port; }
  void handle(Connection& connection) override;

 private:
  RequestRoutes& routes_;
  BodyBudget& bodies_;
  const std::chrono::seconds read_timeout_;
  const std::chrono::milliseconds head_deadline_;
  std::uint16_t port_ = 0;
};

}  // namespace qm::local
