/*
 * Keeps credentials in the desktop's Secret Service through libsecret's blocking calls. Each
 * operation connects anew, finds entries by the service and account attributes, and turns library
 * errors into result texts. Locked entries are reported as such; no method here asks for them to
 * be unlocked.
 */
#include "platform/gtk/credential_store_secret.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

// Shared by all three operations, so a locked store reads the same whichever one met it.
constexpr const char* kLocked = "the credential store is locked";

// Built once and kept for the life of the process, so the returned pointer stays valid for every
// call.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema x{};
    x.name = "com.quillmark.desktop";
    // Match on the attributes alone, as any other client of the same entry would.
    x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    // These names must match the keys set in attributes(). The zeroed rest of the array ends the
    // list.
    x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
  }();
  return &s;
}

// Drops the table alone: it was made without destroy functions, so the borrowed strings are left
// untouched.
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

// The result must not outlive either argument, so don't pass temporaries and keep the table.
Attributes attributes(const std::string& service, const std::string& key) {
  Attributes a(g_hash_table_new(g_str_hash, g_str_equal));
  // The table borrows the strings; they outlive every call that uses it.
  g_hash_table_insert(a.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(a.get(), const_cast<char*>("account"), const_cast<char*>(key.c_str()));
  return a;
}

// Releases the reference held on each item as well as the list nodes.
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Joins the parts as "credential store: search failed: reason"; the last part is left out when the
// library gave no error.
std::string store_error(const char* what, const ErrorSlot& error) {
  std::string text = std::string("credential store: ") + what;
  if (error) text += std::string(": ") + error.message();
  return text;
}

// Null on failure, with the reason in the caller's slot. The session is opened here because
// secrets are transferred through it.
GObjectRef<SecretService> connect(ErrorSlot& error) {
  return GObjectRef<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
}

}  // namespace

SecretCredentialStore::SecretCredentialStore(std::string service) : service_(std::move(service)) {}

// Returns the first unlocked match. Absent means that the search worked and found nothing, which
// callers can tell apart from a failure.
CredentialRead SecretCredentialStore::get(const std::string& key) {
  ErrorSlot error;
  auto service = connect(error);
  if (!service) return CredentialRead::failed(store_error("not available", error));
  auto attrs = attributes(service_, key);
  // SEARCH_ALL matters because a single result could be a locked entry hiding a readable one.
  // LOAD_SECRETS fetches the values along with the items, so the loop needs no further request.
  ItemList items(secret_service_search_sync(
      service.get(), schema(), attrs.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      error.out()));
  // An empty list is also a null pointer, so the error must be checked before null is taken to
  // mean absent.
  if (error) return CredentialRead::failed(store_error("search failed", error));
  if (!items) return CredentialRead::absent();
  for (GList* l = items.get(); l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (secret_item_get_locked(item)) continue;
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) return CredentialRead::failed(store_error("the secret could not be read", error));
    gsize size = 0;
    // The bytes belong to the value object; copying them with their length keeps embedded zero
    // bytes.
    const gchar* bytes = secret_value_get(value.get(), &size);
    return CredentialRead::found(std::string(bytes, size));
  }
  // Reached only when there were matches and every one was locked.
  return CredentialRead::failed(kLocked);
}

// Writes to the default collection, and checks its lock first so that the caller gets the plain
// locked message.
Outcome SecretCredentialStore::set(const std::string& key, const std::string& value) {
  ErrorSlot error;
  auto service = connect(error);
  if (!service) return Outcome::failure(store_error("not available", error));
  auto collection = GObjectRef<SecretCollection>::adopt(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (!collection) return Outcome::failure(store_error("no default collection", error));
  if (secret_collection_get_locked(collection.get())) return Outcome::failure(kLocked);
  auto attrs = attributes(service_, key);
  SecretValuePtr secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  const std::string label = service_ + ": " + key;
  // REPLACE overwrites an entry with the same attributes, so setting a key twice leaves the newer
  // value instead of a second entry.
  auto item = GObjectRef<SecretItem>::adopt(
      secret_item_create_sync(collection.get(), schema(), attrs.get(), label.c_str(), secret.get(),
                              SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
  if (!item) return Outcome::failure(store_error("write failed", error));
  return Outcome::success();
}

// Removes every match; finding none counts as success.
Outcome SecretCredentialStore::remove(const std::string& key) {
  ErrorSlot error;
  auto service = connect(error);
  if (!service) return Outcome::failure(store_error("not available", error));
  auto attrs = attributes(service_, key);
  ItemList items(secret_service_search_sync(service.get(), schema(), attrs.get(), SECRET_SEARCH_ALL,
                                            nullptr, error.out()));
  if (error) return Outcome::failure(store_error("search failed", error));
  // All locks are checked before the first deletion, so one locked match leaves the others in
  // place.
  for (GList* l = items.get(); l; l = l->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return Outcome::failure(kLocked);
  }
  for (GList* l = items.get(); l; l = l->next) {
    // Each deletion gets a fresh slot. A failure stops the loop, and entries deleted before it
    // stay deleted.
    ErrorSlot delete_error;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, delete_error.out())) {
      return Outcome::failure(store_error("delete failed", delete_error));
    }
  }
  return Outcome::success();
}

}  // namespace qm::platform::gtk
