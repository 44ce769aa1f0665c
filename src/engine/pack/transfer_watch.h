#pragma once

#include <chrono>
#include <optional>

#include "engine/pack/install_host.h"

namespace qm::engine {

// Stops a transfer when the user cancels or when no byte has come for the stall limit. The
// stall clock starts when the request goes out: setting up the connection on a slow link is
// bounded by the client's connect time-out, not taken for a server that went quiet. The HTTP
// client asks about once a second, also while it waits for an answer.
class TransferWatch {
 public:
  enum class Stop { none, cancelled, stalled, too_long };
  TransferWatch(PackInstallHost& host, std::chrono::milliseconds stall);
  // The request went out, or bytes have come: the stall clock starts again.
  void saw_bytes();
  // False once the transfer must stop; `stop()` then says why.
  bool keep_going();
  void stop_too_long() { stop_ = Stop::too_long; }
  Stop stop() const { return stop_; }

 private:
  PackInstallHost& host_;
  std::chrono::milliseconds stall_;
  std::optional<std::chrono::steady_clock::time_point> last_byte_;
  Stop stop_ = Stop::none;
};

}  // namespace qm::engine
