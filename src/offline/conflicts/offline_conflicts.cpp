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
  links_.loop.post([this, file_id, name] {
    links_.dialogs.message(conflict_dialog_request(name),
                           [this, file_id, name](std::optional<std::size_t> button) {
                             answer(file_id, name, conflict_answer_of(button));
                           });
  });
}

void OfflineConflicts::answer(const std::string& file_id, const std::string& name,
                              ConflictAnswer answer) {
  answers_.spawn_blocking(links_.pool,
                          [this, file_id, name, answer] { resolve(file_id, name, answer); });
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

util::Status OfflineConflicts::apply(Offline& offline, const std::string& cookie,
                                     const std::string& file_id, const std::string& name,
                                     ConflictAnswer answer) {
  if (answer == ConflictAnswer::mine) {
    const WriteBackOutcome out =
        write_back_cloud_copy(offline, links_.origin, cookie, file_id, "", true);
    switch (out.kind) {
      case WriteBackOutcome::Kind::saved:
        upload_done(offline, file_id, out.text);
        return {};
      // Forced and still refused: not done, so the upload is not left marked for good.
      case WriteBackOutcome::Kind::conflict:
        return util::fail("conflict");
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
    if (auto sent =
            upload_cloud_copy(*client, links_.origin, cookie, offline_copy_name(name), bytes);
        !sent) {
      return sent;
    }
  }
  return fetch_cloud_copy(offline, links_.reloads, links_.origin, cookie, file_id);
}

}  // namespace qm::offline
