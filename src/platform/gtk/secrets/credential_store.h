#pragma once

#include <string>

#include "platform/credential_store.h"

namespace qm::platform::gtk {

// The Secret Service (gnome-keyring, KWallet...) through libsecret. Entries carry the attributes
// service = the application id and account = the key, and are written to the default collection.
// Locked items and collections are never unlocked from here (that would open a prompt on a
// blocking thread): they answer an error.
class SecretCredentialStore final : public CredentialStore {
 public:
  // `service` is the program's identifier.
  explicit SecretCredentialStore(std::string service);

  CredentialRead get(const std::string& key) override;
  util::Status set(const std::string& key, const std::string& value) override;
  util::Status remove(const std::string& key) override;

 private:
  std::string service_;
};

}  // namespace qm::platform::gtk
