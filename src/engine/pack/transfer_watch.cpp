/*
 * Decides whether a transfer may go on: a stop reason once set ends it for good, a cancel outranks
 * a stall, and no stall is found before saw_bytes has run.
 */
#include "engine/pack/transfer_watch.h"

namespace qm::engine {

TransferWatch::TransferWatch(PackInstallHost& host, std::chrono::milliseconds stall)
    : host_(host), stall_(stall) {}

void TransferWatch::saw_bytes() {
  last_byte_ = std::chrono::steady_clock::now();
}

bool TransferWatch::keep_going() {
  if (stop_ != Stop::none) return false;
  if (host_.cancelled()) {
    stop_ = Stop::cancelled;
  } else if (last_byte_ && std::chrono::steady_clock::now() - *last_byte_ >= stall_) {
    stop_ = Stop::stalled;
  }
  return stop_ == Stop::none;
}

}  // namespace qm::engine
