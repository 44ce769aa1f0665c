/*
 * Reads, writes and deletes credentials for the page. Each command first puts its key through
 * page_store_error, then runs the keyring call as a pool job and waits for it, so the calling
 * thread is held until the store has answered.
 */
#include <exception>
#include <nlohmann/json.hpp>

#include "shell/app_shell_commands.h"
#include "shell/keyring.h"
#include "shell/secure_store_rules.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

// The store blocks, so the command's task hands the operation to the blocking pool and waits;
// a job that fails or never runs answers its failure's text.
template <typename F>
Answer on_blocking_pool(util::WorkerPool& pool, F operation) {
  // get() waits for the job and rethrows what it threw, so both a failed hand-over and a failed
  // job end in the catch below.
  try {
    return pool.spawn_blocking(std::move(operation)).get();
  } catch (const std::exception& e) {
    return Answer::error(e.what());
  }
}

Answer done(const util::Result<void>& result) {
  return result ? Answer::null() : Answer::error(result.error());
}

}  // namespace

Answer AppShellCommands::secure_get(const std::string& key) {
  if (auto error = page_store_error(PageStoreOp::kGet, key)) return Answer::error(*error);
  // The store is held by reference and the key by copy, so the job does not depend on the caller's
  // string.
  return on_blocking_pool(app_.pool, [&store = app_.platform.credentials, key] {
    auto read = keyring_get(store, key);
    if (!read) return Answer::error(read.error());
    // A failed read was answered above; an empty optional means there is no such entry, and that
    // is null, not an error.
    if (!*read) return Answer::null();
    // Stored bytes that are not valid UTF-8 are replaced, where dump() would by default throw.
    return Answer::json(
        nlohmann::json(**read).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

Answer AppShellCommands::secure_set(const std::string& key, const std::string& value) {
  if (auto error = page_store_error(PageStoreOp::kSet, key, value)) return Answer::error(*error);
  return on_blocking_pool(app_.pool, [&store = app_.platform.credentials, key, value] {
    return done(keyring_set(store, key, value));
  });
}

Answer AppShellCommands::secure_delete(const std::string& key) {
  if (auto error = page_store_error(PageStoreOp::kDelete, key)) return Answer::error(*error);
  return on_blocking_pool(app_.pool, [&store = app_.platform.credentials, key] {
    return done(keyring_delete(store, key));
  });
}

}  // namespace qm::shell
