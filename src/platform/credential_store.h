#pragma once

#include <string>
#include <utility>

#include "util/result.h"

namespace qm::platform {

struct CredentialRead {
  enum class Status { found, absent, failed };
  Status status = Status::absent;
  std::string value;  // when found
  std::string error;  // when failed

  static CredentialRead found(std::string v) { return {Status::found, std::move(v), {}}; }
  static CredentialRead absent() { return {}; }
  static CredentialRead failed(std::string why) { return {Status::failed, {}, std::move(why)}; }
};

// Secrets kept by the desktop's credential store, one entry per key under the application's
// service name. Every call blocks on the store: run it on the blocking pool, never on the UI
// thread. Safe to call from several threads. A store that is absent, locked or failing gives an
// error, never "absent".
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  virtual CredentialRead get(const std::string& key) = 0;
  // Replaces an existing entry.
  virtual util::Status set(const std::string& key, const std::string& value) = 0;
  // A missing entry counts as success.
  virtual util::Status remove(const std::string& key) = 0;
};

}  // namespace qm::platform
