#include "offline/conflicts/offline_conflicts.h"

#include <iostream>
#include <variant>

#include "offline/state/cloud_cache.h"
#include "offline/transfers/service_transfers.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "util/worker_pool.h"

namespace qm::offline {

void OfflineConflicts::ask(const std::string& file_id, const std::string& name) {
  {
    std::lock_guard lock(asking_mutex_);
    if (!asking_.insert(file_id).second) return;
  }
  links_.loop.post([this, file_id, name] {
    const std::string parent = links_.window_of ? links_.window_of(file_id) : std::string();
    links_.dialogs.message(conflict_dialog_request(name, parent),
                           [this, file_id, name](std::optional<std::size_t> button) {
                             answer(file_id, name, conflict_answer_of(button));
                           });
  });
}

void OfflineConflicts::ask_unreadable(const std::string& file_id, const std::string& name) {
  links_.loop.post([this, file_id, name] {
    const std::string parent = links_.window_of ? links_.window_of(file_id) : std::string();
    links_.dialogs.message(unreadable_copy_request(name, parent),
                           [this, file_id, name](std::optional<std::size_t> button) {
                             if (button == 0u) answer(file_id, name, ConflictAnswer::theirs);
                           });
  });
}

void OfflineConflicts::settled(const std::string& file_id) {
  std::lock_guard lock(asking_mutex_);
  asking_.erase(file_id);
}

void OfflineConflicts::answer(const std::string& file_id, const std::string& name,
                              ConflictAnswer answer) {
  answers_.spawn_blocking(links_.pool, [this, file_id, name, answer] {
    resolve(file_id, name, answer);
    settled(file_id);
  });
}

void OfflineConflicts::resolve(const std::string& file_id, const std::string& name,
                               ConflictAnswer answer) {
  const auto offline = links_.slot.get();
  if (!offline) return;
  // Without a session the answer cannot be carried out; the marks go, so that the next flush
  // meets the conflict again and asks again instead of skipping the upload for good.
  const auto cookie = links_.sync.session_cookie_header();
  util::Status done = util::fail("not signed in");
  if (cookie) done = apply(*offline, *cookie, file_id, name, answer);
  if (!done) {
    std::cerr << "[sync] conflict " << file_id << ": " << done.error() << "\n";
    mark_conflict(*offline, file_id, false);
  }
  links_.sync.notify_offline_change();
}

namespace {

// When the upload of `id` was queued last; none when it has none.
std::optional<std::uint64_t> queued_at(Offline& offline, std::string_view id) {
  auto locked = offline.lock();
  const UploadItem* u = find_upload(locked->outbox, id);
  return u ? std::optional(u->queued_ms) : std::nullopt;
}

}  // namespace

util::Status OfflineConflicts::apply(Offline& offline, const std::string& cookie,
                                     const std::string& file_id, const std::string& name,
                                     ConflictAnswer answer) {
  // An edit saved while the answer runs is newer than what it sends, and stays queued.
  const auto sent = queued_at(offline, file_id);
  if (answer == ConflictAnswer::mine) {
    const WriteBackOutcome out =
        write_back_cloud_copy(offline, links_.origin, cookie, file_id, "", true, links_.limits);
    switch (out.kind) {
      case WriteBackOutcome::Kind::saved:
        upload_done(offline, file_id, out.text, sent.value_or(0));
        return {};
      // Forced and still refused: the upload stays marked, so the person is not asked again
      // until it changes (a new save) or the program starts again.
      case WriteBackOutcome::Kind::conflict:
        return {};
      case WriteBackOutcome::Kind::error:
        break;
    }
    return util::fail(out.text);
  }
  if (answer == ConflictAnswer::copy) {
    auto plain = open_cache_file(offline, file_id);
    if (!plain) return util::fail(plain.error());
    auto client = util::http_client();
    if (!client) return util::fail(client.error());
    const std::string_view bytes(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (auto copied = upload_cloud_copy(*client, links_.origin, cookie, offline_copy_name(name),
                                        bytes, links_.limits);
        !copied) {
      return copied;
    }
    // The edit is safe on the service now: its upload goes, so that a failed download below
    // never leads to a second copy.
    if (sent) drop_upload(offline, file_id, *sent);
  }
  return fetch_cloud_copy(offline, links_.reloads, links_.origin, cookie, file_id, links_.limits);
}

}  // namespace qm::offline
