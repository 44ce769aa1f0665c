/*
 * Stores, reads and deletes credentials through libsecret, finding each by its service and account
 * attributes. Every operation connects to the secret service, builds the attributes and schema
 * afresh, and blocks the calling thread until the service has answered. Reading and removing
 * search by object path across the service, while writing goes to the default collection. Locked
 * items are reported as an error of their own, so callers can tell them from missing ones.
 */
#include "platform/gtk/secrets/credential_store.h"

// The path calls ask the service itself which items are locked; item objects cache that state.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <memory>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

constexpr const char* kLocked = "the credential store is locked";

// Named after the service; it borrows the text, which outlives every call that uses it.
SecretSchema schema_for(const std::string& service) {
  // Zeroed, because libsecret reads the attributes up to the first one without a name.
  SecretSchema x{};
  x.name = service.c_str();
  // Match on the attributes alone, as any other client of the same entry would.
  x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return x;
}

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes attributes(const std::string& service, const std::string& key) {
  // Without free functions, dropping the table leaves the borrowed strings alone.
  Attributes a(g_hash_table_new(g_str_hash, g_str_equal));
  // The table borrows the strings; they outlive every call that uses it.
  g_hash_table_insert(a.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(a.get(), const_cast<char*>("account"), const_cast<char*>(key.c_str()));
  return a;
}

// A NULL-terminated list of object paths from the service.
class Paths {
 public:
  Paths() = default;
  // A copy would free the same list twice.
  Paths(const Paths&) = delete;
  Paths& operator=(const Paths&) = delete;
  ~Paths() { g_strfreev(paths_); }
  gchar*** out() { return &paths_; }
  gchar** get() const { return paths_; }
  // A list that was never filled in and one holding just the terminator both count as empty.
  bool empty() const { return !paths_ || !paths_[0]; }
  // Call only when `empty()` is false.
  const gchar* first() const { return paths_[0]; }

 private:
  gchar** paths_ = nullptr;
};

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// With "search failed" and an error saying "timeout" this gives "credential store: search failed:
// timeout"; without an error it ends after `what`.
std::string store_error(const char* what, const ErrorSlot& error) {
  std::string text = std::string("credential store: ") + what;
  if (error) text += std::string(": ") + error.message();
  return text;
}

// Opens the session up front, since secrets travel to and from the service through it. On failure
// the result is empty and `error` holds the reason.
GObjectRef<SecretService> connect(ErrorSlot& error) {
  return GObjectRef<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
}

}  // namespace

SecretCredentialStore::SecretCredentialStore(std::string service) : service_(std::move(service)) {}

CredentialRead SecretCredentialStore::get(const std::string& key) {
  ErrorSlot error;
  auto service = connect(error);
  if (!service) return CredentialRead::failed(store_error("not available", error));
  auto attrs = attributes(service_, key);
  const SecretSchema schema = schema_for(service_);
  Paths unlocked, locked;
  // False means the search itself broke down; finding nothing is a success with both lists empty.
  if (!secret_service_search_for_dbus_paths_sync(service.get(), &schema, attrs.get(), nullptr,
                                                 unlocked.out(), locked.out(), error.out())) {
    return CredentialRead::failed(store_error("search failed", error));
  }
  // An unlocked match is used even if locked ones exist too, and only the first is read.
  if (!unlocked.empty()) {
    SecretValuePtr value(secret_service_get_secret_for_dbus_path_sync(
        service.get(), unlocked.first(), nullptr, error.out()));
    if (!value) return CredentialRead::failed(store_error("the secret could not be read", error));
    gsize size = 0;
    const gchar* bytes = secret_value_get(value.get(), &size);
    // Built with the explicit size, so zero bytes inside the secret survive.
    return CredentialRead::found(std::string(bytes, size));
  }
  // Reported as a failure and not as absent, or the caller would conclude that nothing is stored.
  if (!locked.empty()) return CredentialRead::failed(kLocked);
  return CredentialRead::absent();
}

util::Status SecretCredentialStore::set(const std::string& key, const std::string& value) {
  ErrorSlot error;
  auto service = connect(error);
  if (!service) return util::fail(store_error("not available", error));
  auto collection = GObjectRef<SecretCollection>::adopt(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  // A missing collection can come back without an error set; the message then has no reason after
  // it.
  if (!collection) return util::fail(store_error("no default collection", error));
  if (secret_collection_get_locked(collection.get())) return util::fail(kLocked);
  auto attrs = attributes(service_, key);
  const SecretSchema schema = schema_for(service_);
  SecretValuePtr secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  // The label is for people browsing the store, "app: bob" for service "app" and key "bob";
  // lookups go by the attributes.
  const std::string label = service_ + ": " + key;
  // With the replace flag, setting the same key again overwrites the item in this collection
  // instead of adding a second one.
  auto item = GObjectRef<SecretItem>::adopt(
      secret_item_create_sync(collection.get(), &schema, attrs.get(), label.c_str(), secret.get(),
                              SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
  if (!item) return util::fail(store_error("write failed", error));
  return {};
}

util::Status SecretCredentialStore::remove(const std::string& key) {
  ErrorSlot error;
  auto service = connect(error);
  if (!service) return util::fail(store_error("not available", error));
  auto attrs = attributes(service_, key);
  const SecretSchema schema = schema_for(service_);
  Paths unlocked, locked;
  if (!secret_service_search_for_dbus_paths_sync(service.get(), &schema, attrs.get(), nullptr,
                                                 unlocked.out(), locked.out(), error.out())) {
    return util::fail(store_error("search failed", error));
  }
  // One locked match stops the removal before anything is deleted, so success means that no match
  // was left behind.
  if (!locked.empty()) return util::fail(kLocked);
  // Deletes every match, not just the first. With no match the loop does not run, so removing an
  // unknown key succeeds.
  for (gchar** path = unlocked.get(); path && *path; ++path) {
    ErrorSlot delete_error;
    if (!secret_service_delete_item_dbus_path_sync(service.get(), *path, nullptr,
                                                   delete_error.out())) {
      // Items deleted in earlier rounds stay deleted.
      return util::fail(store_error("delete failed", delete_error));
    }
  }
  return {};
}

}  // namespace qm::platform::gtk
