/*
 * Keeps credentials in a map behind one mutex. The store calls count themselves first and then
 * look at failure_, so a call that fails still shows in calls() but leaves the entries as they
 * were. The readers meant for tests neither count nor heed the failure text, so the map can be
 * inspected while the store is failing.
 */
#include "platform/fake/fake_credential_store.h"

namespace qm::platform::fake {

CredentialRead FakeCredentialStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  ++calls_;
  // Tested before the lookup, so a missing key reads as failed, not absent, while a failure is
  // set.
  if (failure_) return CredentialRead::failed(*failure_);
  auto it = entries_.find(key);
  return it == entries_.end() ? CredentialRead::absent() : CredentialRead::found(it->second);
}

util::Status FakeCredentialStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return util::fail(*failure_);
  entries_[key] = value;
  return {};
}

util::Status FakeCredentialStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return util::fail(*failure_);
  entries_.erase(key);
  return {};
}

void FakeCredentialStore::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::optional<std::string> FakeCredentialStore::entry(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> FakeCredentialStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

int FakeCredentialStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace qm::platform::fake
