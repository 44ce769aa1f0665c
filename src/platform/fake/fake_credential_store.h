#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace qm::platform::fake {

// Entries in memory, safe to use from several threads like the real store.
class FakeCredentialStore final : public CredentialStore {
 public:
  CredentialRead get(const std::string& key) override;
  util::Status set(const std::string& key, const std::string& value) override;
  util::Status remove(const std::string& key) override;

  // While set, every call fails with this text (a locked or absent store) and changes nothing.
  void fail_with(std::optional<std::string> error);
  std::optional<std::string> entry(const std::string& key) const;
  std::map<std::string, std::string> entries() const;
  int calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::optional<std::string> failure_;
  int calls_ = 0;
};

}  // namespace qm::platform::fake
