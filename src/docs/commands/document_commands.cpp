/*
 * Carries out what document pages ask for: reading and changing their record, running actions, and
 * moving file bytes in and out. A command handled here first turns caller and handle into a label,
 * then looks the record up by it under the lock. The lock is dropped between steps, so a record
 * may vanish after the check and every later lookup allows for that. File work and calls to the
 * actions, write-back and exports run with the lock released. The assistant and offline commands
 * are passed on whole.
 */
#include "docs/commands/document_commands.h"

#include <array>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/commands/arg_reader.h"
#include "docs/commands/doc_action_table.h"
#include "docs/commands/doc_caller.h"
#include "docs/commands/request_body.h"
#include "docs/opening/service_ids.h"
#include "docs/state/doc_paths.h"
#include "util/base64.h"
#include "util/crypto.h"
#include "util/json_text.h"
#include "util/text.h"

namespace qm::docs {
namespace {

using core::Answer;

// Only for a check that failed, as it reads the error.
Answer refused(const util::Result<std::string>& check) {
  return Answer::error(check.error());
}

}  // namespace

// Built from the action table, so a new row there needs no change here; only the two actions
// handled outside the table are named.
std::vector<std::string_view> doc_command_actions() {
  std::vector<std::string_view> out{kReleasedAction, kOpenVantroAction};
  for (const DocActionRow& row : doc_action_rows()) out.push_back(row.name);
  return out;
}

// Takes the stamp from the bytes as they lie on disk, and only then swaps in the opened content if
// the file is a sealed copy. Any failure but that of the modification time ends the read with an
// error.
util::Result<LocalRead> read_local_file(const std::filesystem::path& path,
                                        offline::OfflineCopies& offline) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return util::fail(ec.message());
  if (size > kMaxReadBytes) return util::fail("too_large");
  // A failure here is not fatal: the error code is kept until the stamp is filled, and the time is
  // then left unset. Nothing in between may reuse that code.
  const auto modified = std::filesystem::last_write_time(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (!in) return util::fail("the file could not be read");
  LocalRead out;
  out.bytes.reserve(static_cast<std::size_t>(size));
  // Read to the end, but never past the limit: a file that grew since is refused, not read whole.
  std::array<char, 65536> chunk;
  // The last, short read ends the loop but its bytes still count: a file of 70,000 bytes gives
  // 65,536, then 4,464, and the stream then tests false.
  while (in) {
    in.read(chunk.data(), chunk.size());
    out.bytes.insert(out.bytes.end(), chunk.data(), chunk.data() + in.gcount());
    if (out.bytes.size() > kMaxReadBytes) return util::fail("too_large");
  }
  // Tests bad() and not fail(), because reaching the end in the middle of a chunk sets the fail
  // bit on a good read too.
  if (in.bad()) return util::fail("the file could not be read");
  // The size comes from the bytes read, not from the earlier query, so size and hash describe the
  // same content even if the file changed in between.
  out.stamp.size = out.bytes.size();
  out.stamp.sha256 = util::sha256(out.bytes);
  if (!ec) out.stamp.modified = modified.time_since_epoch().count();
  // The stamp stays that of the sealed bytes on disk, as the write-back compares it.
  if (offline::is_qmcache_ext(path)) {
    auto plain = offline.read_offline_copy(path);
    if (!plain) return util::fail(plain.error());
    out.bytes.assign(plain->begin(), plain->end());
  }
  return out;
}

Answer DocumentCommands::doc_info(const core::Caller& caller, const std::string& handle) {
  const auto label = check_doc_caller(docs_, host_, caller, handle);
  if (!label) return refused(label);
  nlohmann::ordered_json j;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(*label);
    // The caller check released the lock before this lookup, so the window may have closed since.
    if (it == open->end()) return Answer::error("gone");
    const OpenDoc& d = it->second;
    j["kind"] = kind_text(d.source.kind);
    j["id"] = d.source.is_service() ? nlohmann::ordered_json(d.source.id) : nullptr;
    j["name"] = d.name;
    j["ext"] = d.ext;
    j["server_id"] = d.server_id ? nlohmann::ordered_json(*d.server_id) : nullptr;
    j["can_write"] = d.can_write;
    j["disk_version"] = d.disk_version;
  }
  return Answer::json(util::json_text(j));
}

Answer DocumentCommands::doc_state(const core::Caller& caller, const DocStateUpdate& u) {
  const auto label = check_doc_caller(docs_, host_, caller, u.handle);
  if (!label) return refused(label);
  // These carry what changed out of the locked block, so the actions are called only after the
  // lock is released.
  bool waiting_changed = false, waits = false;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(*label);
    if (it == open->end()) return Answer::null();
    OpenDoc& d = it->second;
    // Only a service document takes its name from the page. The name is cleaned first, and one
    // that comes out blank leaves both name and extension as they were.
    if (u.name && d.source.is_service()) {
      std::string cleaned = util::sanitize_file_name(*u.name, kNameLimit);
      if (!is_blank(cleaned)) {
        // Must come before the move on the next line, which empties the cleaned name.
        d.ext = path_extension_lower(cleaned);
        d.name = std::move(cleaned);
      }
    }
    if (u.loaded) d.loaded = *u.loaded;
    if (u.modified) d.modified = *u.modified;
    if (u.online) d.online = *u.online;
    // Only a real change counts: a page that repeats the same value sets off no notice.
    if (u.save_waiting && *u.save_waiting != d.save_waiting) {
      d.save_waiting = *u.save_waiting;
      waiting_changed = true;
      waits = d.save_waiting;
    }
    if (u.can_write) d.can_write = *u.can_write;
    // Reports may arrive late, so the version only rises here: with 7 recorded, a reported 5 is
    // ignored and a 9 is taken.
    if (u.version && *u.version > d.version) d.version = *u.version;
  }
  // An absent value does not equal false, so only a page that says it is offline gets here.
  if (u.online == false) actions_.page_offline(*label);
  if (waiting_changed) actions_.waiting_saves_changed();
  if (waits) actions_.save_waits(*label);
  actions_.refresh_doc_title(*label);
  return Answer::null();
}

Answer DocumentCommands::doc_command(const core::Caller& caller, const std::string& handle,
                                     const std::string& action) {
  const auto label = check_doc_caller(docs_, host_, caller, handle);
  if (!label) return refused(label);
  // Table actions come first; the two extra names are tried only when no row matches.
  if (find_doc_action(action)) {
    // The order of the tests matters: the person's press is asked for only when the action opens a
    // window, so other actions don't use one up.
    if (requests_ && opens_window(action) && !requests_->take(caller.webview_label)) {
      return Answer::error("not asked for by the person");
    }
    actions_.doc_action(*label, action);
  } else if (action == kReleasedAction) {
    // The flag is copied out because finishing the close removes the record, which must not happen
    // under this lock. The page's word without a close under way changes nothing and is still
    // answered with null.
    bool closing = false;
    {
      auto open = docs_.open_docs.lock();
      auto it = open->find(*label);
      closing = it != open->end() && it->second.closing;
    }
    if (closing) actions_.finish_close(*label);
  } else if (action == kOpenVantroAction) {
    actions_.show_main("/next/workspace/vantro");
  } else {
    return Answer::error("unknown action");
  }
  return Answer::null();
}

Answer DocumentCommands::doc_show_main(const core::Caller& caller, const std::string& handle) {
  const auto label = check_doc_caller(docs_, host_, caller, handle);
  if (!label) return refused(label);
  actions_.show_main("/next/home");
  return Answer::null();
}

Answer DocumentCommands::doc_linked(const core::Caller& caller, const std::string& handle,
                                    const std::string& id, std::uint64_t version) {
  const auto label = check_doc_caller(docs_, host_, caller, handle);
  if (!label) return refused(label);
  // Tested before the record is touched, so a malformed id never reaches it.
  if (!is_office_id(id)) return Answer::error("invalid id");
  auto open = docs_.open_docs.lock();
  if (auto it = open->find(*label); it != open->end()) {
    it->second.server_id = id;
    it->second.version = version;  // as given, also when lower: the page linked a fresh copy
    it->second.disk_version = version;
  }
  return Answer::null();
}

void DocumentCommands::doc_read_local(core::Invocation call) {
  core::ArgReader args(call);
  std::string handle;
  if (!args.text("handle", handle)) {
    call.resolver.reject(args.error());
    return;
  }
  const auto label = check_doc_caller(docs_, host_, call.caller, handle);
  if (!label) {
    call.resolver.answer(refused(label));
    return;
  }
  // The path is copied so that the slow file read runs without the lock. It stays empty for a
  // closed record as well as for a document that is not a local file, and both get the same
  // refusal.
  std::optional<std::filesystem::path> path;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(*label);
    if (it != open->end() && it->second.source.kind == DocSource::Kind::local) {
      path = it->second.source.path;
    }
  }
  if (!path) {
    call.resolver.reject("not a local document");
    return;
  }
  auto read = read_local_file(*path, offline_);
  if (!read) {
    call.resolver.reject(read.error());
    return;
  }
  {
    // Looked up afresh, since the window may have closed during the read. The stamp kept here is
    // what a later write-back compares with the file.
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(*label); it != open->end()) it->second.file_stamp = read->stamp;
  }
  // The answer is one JSON string. Base64 makes four characters of every three bytes, so
  // 52,428,800 bytes become about 70 million characters.
  call.resolver.resolve(util::json_text(nlohmann::json(util::base64_encode(read->bytes))));
}

// An empty result means the call has already been answered, so the command must return without
// touching the resolver again.
std::optional<std::string> DocumentCommands::header_caller(core::Invocation& call) {
  // No handle header is an empty handle, which no window holds.
  const std::string handle = header_text(call, "x-doc-handle").value_or("");
  auto label = check_doc_caller(docs_, host_, call.caller, handle);
  if (!label) {
    call.resolver.answer(refused(label));
    return std::nullopt;
  }
  return *label;
}

// Order matters: the version is needed before the body is read, because the staging target depends
// on it.
void DocumentCommands::doc_write_back(core::Invocation call) {
  const auto label = header_caller(call);
  if (!label) return;
  const auto version_text = header_text(call, "x-doc-version");
  // A version that can't be parsed is treated like a missing one.
  const auto version = version_text ? parse_version(*version_text) : std::nullopt;
  if (!version) {
    call.resolver.reject("missing version");
    return;
  }
  // Written beside the file as it arrives, when it is likely to be written at all.
  auto got = receive_version(write_back_.staging_target(*label, *version),
                             [&](const platform::BodyPieces& pieces) {
                               return request_body_bytes(call, kMaxWriteBackBytes, pieces);
                             });
  if (!got) {
    call.resolver.reject(got.error());
    return;
  }
  // Checked again on the whole body before anything is handed to the write-back; a body of exactly
  // the limit passes.
  if (got->bytes.size() > kMaxWriteBackBytes) {
    call.resolver.reject("too large");
    return;
  }
  // Both the bytes and the staged file are moved away here, so neither may be used below.
  const WriteStatus status = write_back_.write_back(*label, *version, std::move(got->bytes), false,
                                                    std::move(got->staged));
  // The outcome of the write goes back as data in a resolved answer, not as a rejection. The
  // version 0 and the null error stand if the record is gone by now.
  nlohmann::ordered_json j;
  j["status"] = std::string(status_word(status));
  j["disk_version"] = 0;
  j["error"] = nullptr;
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(*label); it != open->end()) {
      j["disk_version"] = it->second.disk_version;
      if (it->second.write_error) j["error"] = *it->second.write_error;
    }
  }
  call.resolver.resolve(util::json_text(j));
}

Answer DocumentCommands::doc_saved(const core::Caller& caller, const std::string& handle,
                                   std::uint32_t req, bool ok,
                                   const std::optional<std::string>& error) {
  const auto label = check_doc_caller(docs_, host_, caller, handle);
  if (!label) return refused(label);
  // The label comes from the check and not from the page, so a page can only report on its own
  // document.
  exports_.doc_saved(*label, req, ok, error);
  return Answer::null();
}

Answer DocumentCommands::doc_export_failed(const core::Caller& caller, const std::string& handle,
                                           std::uint32_t req, const std::string& error) {
  const auto label = check_doc_caller(docs_, host_, caller, handle);
  if (!label) return refused(label);
  exports_.export_failed(*label, req, error);
  return Answer::null();
}

void DocumentCommands::doc_export_data(core::Invocation call) {
  const auto label = header_caller(call);
  if (!label) return;
  const auto req_text = header_text(call, "x-doc-req");
  const auto req = req_text ? parse_version(*req_text) : std::nullopt;
  // The bound keeps the cast below from cutting the number: 4,294,967,296 would turn into request
  // 0.
  if (!req || *req > std::numeric_limits<std::uint32_t>::max()) {
    call.resolver.reject("missing req");
    return;
  }
  const auto version_text = header_text(call, "x-doc-version");
  // Unlike the request number, the version is optional: a missing or unreadable one becomes 0 and
  // the export goes on.
  const std::uint64_t version =
      version_text ? parse_version(*version_text).value_or(0) : std::uint64_t{0};
  auto bytes = request_body_bytes(call);
  if (!bytes) {
    call.resolver.reject(bytes.error());
    return;
  }
  const auto done =
      exports_.export_data({*label, static_cast<std::uint32_t>(*req), version, std::move(*bytes)});
  if (!done) {
    call.resolver.reject(done.error());
    return;
  }
  call.resolver.answer(Answer::null());
}

// The assistant is optional, and without one the call is rejected here. Otherwise the whole call
// moves on, and with it the duty to answer.
void DocumentCommands::doc_ai(core::Invocation call) {
  if (!assistant_) return call.resolver.reject(core::kUnavailable);
  assistant_->doc_ai(std::move(call));
}

void DocumentCommands::doc_cache(core::Invocation call) {
  // No caller check here: the offline commands run it themselves on the call they are given.
  if (!offline_commands_) return call.resolver.reject(core::kUnavailable);
  offline_commands_->doc_cache(std::move(call));
}

void DocumentCommands::doc_session(core::Invocation call) {
  if (!offline_commands_) return call.resolver.reject(core::kUnavailable);
  offline_commands_->doc_session(std::move(call));
}

}  // namespace qm::docs
