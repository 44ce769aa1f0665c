/*
 * Stores an offline copy of a cloud document and tells a page about its offline session. Both
 * commands check the caller before anything else and then work from the label the check returned.
 * Each path ends in one resolve or reject, and exceptions from the offline side are caught so that
 * the page still gets its answer.
 */
#include "docs/commands/doc_offline_commands.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "core/commands/arg_reader.h"
#include "util/json_text.h"

namespace qm::docs {

void DocOfflineCommands::doc_cache(core::Invocation call) {
  const auto handle = call.header("x-doc-handle");
  const auto label = docs_.check_doc_caller(call.caller, handle.value_or(""));
  if (!label) return call.resolver.reject(label.error());
  // Kept as the page sent it: the offline copy compares versions as texts.
  const std::string version(call.header("x-doc-version").value_or(""));
  const auto file = docs_.open_doc_cloud_file(*label);
  if (!file) return call.resolver.reject("not a cloud document");
  const auto bytes = docs_.doc_body_bytes(call);
  if (!bytes) return call.resolver.reject(bytes.error());
  // Exactly 52,428,800 bytes still pass; one more is refused.
  if (bytes->size() > kMaxCachedBytes) return call.resolver.reject("too large");
  try {
    const auto cached = answers_.cache_cloud_copy(file->id, file->name, version, *bytes);
    if (!cached) return call.resolver.reject(cached.error());
  } catch (const std::exception& e) {
    return call.resolver.reject(e.what());
  }
  call.resolver.resolve("null");
}

void DocOfflineCommands::doc_session(core::Invocation call) {
  core::ArgReader args(call);
  std::string handle;
  if (!args.text("handle", handle)) return call.resolver.reject(args.error());
  const auto label = docs_.check_doc_caller(call.caller, handle);
  if (!label) return call.resolver.reject(label.error());
  answers_.offline_sync_due_now();
  // Sharing the cookie may fail without failing the command: the page then gets its session with
  // "cookie" false.
  bool cookie = false;
  try {
    cookie = answers_.share_session_cookie(*label);
  } catch (const std::exception&) {
    cookie = false;
  }
  // Parsed without exceptions: unreadable text gives a discarded value and the page gets null.
  // Valid JSON that is no object passes on without the "cookie" field.
  auto session = nlohmann::ordered_json::parse(state_.offline_session_json(), nullptr, false);
  if (session.is_discarded()) return call.resolver.resolve("null");
  if (session.is_object()) session["cookie"] = cookie;
  call.resolver.resolve(util::json_text(session));
}

}  // namespace qm::docs
