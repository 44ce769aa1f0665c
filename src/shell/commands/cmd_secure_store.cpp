/*
 * Gives the page access to stored credentials. Each command checks its key, and for a write the
 * value too, before the keyring is called, then turns the result into an Answer. The keyring call
 * is made directly on the current thread, so the command blocks until the store returns.
 */
#include <exception>
#include <nlohmann/json.hpp>

#include "services/secure_store/keyring.h"
#include "services/secure_store/secure_store_rules.h"
#include "shell/commands/app_shell_commands.h"
#include "util/json_text.h"

namespace qm::shell {
namespace {

// The command runs on the blocking pool, so the store is called here; a store that throws
// answers its failure's text.
template <typename F>
core::Answer guarded(F operation) {
  // Covers only what operation throws; the rule checks run before guarded() and are outside this
  // try.
  try {
    return operation();
  } catch (const std::exception& e) {
    return core::Answer::error(e.what());
  }
}

// For operations without data: success is null, failure carries the store's own text.
core::Answer done(const util::Result<void>& result) {
  return result ? core::Answer::null() : core::Answer::error(result.error());
}

}  // namespace

core::Answer AppShellCommands::secure_get(const std::string& key) {
  if (auto checked = services::page_store_error(services::PageStoreOp::get, key); !checked)
    return core::Answer::error(checked.error());
  // Capturing key by reference is fine because guarded() calls the lambda before it returns. If
  // the work were deferred, key would have to be copied.
  return guarded([&store = app_.platform.credentials, &key] {
    auto read = services::keyring_get(store, key);
    if (!read) return core::Answer::error(read.error());
    // Two layers: the outer result says whether the read worked, the inner optional whether there
    // is an entry. A missing entry answers null.
    if (!*read) return core::Answer::null();
    return core::Answer::json(util::json_text(nlohmann::json(**read)));
  });
}

core::Answer AppShellCommands::secure_set(const std::string& key, const std::string& value) {
  if (auto checked = services::page_store_error(services::PageStoreOp::set, key, value); !checked)
    return core::Answer::error(checked.error());
  return guarded([&store = app_.platform.credentials, &key, &value] {
    return done(services::keyring_set(store, key, value));
  });
}

core::Answer AppShellCommands::secure_delete(const std::string& key) {
  if (auto checked = services::page_store_error(services::PageStoreOp::remove, key); !checked)
    return core::Answer::error(checked.error());
  return guarded([&store = app_.platform.credentials, &key] {
    return done(services::keyring_delete(store, key));
  });
}

}  // namespace qm::shell
