/*
 * Probes the service with one request that is given up as soon as a response head arrives or
 * stop() is called.
 */
#include "docs/windows/http_health_check.h"

#include "util/http_client.h"

namespace qm::docs {

bool HttpHealthCheck::reachable() {
  if (stopped_) return false;
  auto client = util::http_client();
  if (!client) return false;
  util::HttpRequest request;
  request.url = origin_ + "/v1/office/health";
  request.timeout = std::chrono::seconds(10);
  bool answered = false;
  util::HttpStreamHandlers watch;
  watch.on_head = [&](const util::HttpResponseHead&) {
    answered = true;
    return false;  // the status is enough; the body is not read
  };
  watch.on_wait = [this] { return !stopped_; };
  (void)client->stream(request, watch);
  // Any status counts, even 500; a stop during the request turns the result into false.
  return answered && !stopped_;
}

}  // namespace qm::docs
