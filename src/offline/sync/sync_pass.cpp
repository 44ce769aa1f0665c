/*
 * Decides whether the service can be reached and the user is signed in there, publishes that in
 * the shared offline state, and then sends the queued uploads and assistant requests. round()
 * probes and asks for the sign-in status without holding the state's lock, takes it briefly to
 * record the result and the next due time, and hands over to flush() when there is a cookie to
 * send with. flush() works on a snapshot, so the state stays usable during slow transfers, and
 * writes its results back under the lock. Refused uploads go through conflict_step(), which
 * settles them or leaves them to the person.
 */
#include "offline/sync/sync_pass.h"

#include <algorithm>
#include <iostream>
#include <variant>
#include <vector>

#include "offline/state/cloud_cache.h"
#include "offline/transfers/cloud_copies.h"
#include "offline/transfers/service_transfers.h"
#include "services/sealed/session_marker.h"

namespace qm::offline {

namespace {

using namespace std::chrono_literals;

constexpr char kNoticeTitle[] = "Quillmark Assistant";

// When `definite` is false nothing was learned about the user, and round() leaves the recorded
// sign-in state, the grace period and the marker as they were.
struct Answer {
  bool definite = false;
  bool signed_in = false;
  std::uint32_t hours = 24;
};

Answer sign_in_answer(const std::optional<std::string>& cookie, const std::string& origin,
                      const TransferLimits& limits) {
  // No cookie is a definite signed-out answer that needs no request, unlike a client that could
  // not be made or a failed status request.
  if (!cookie) return {true, false, 24};
  auto client = util::http_client();
  if (!client) return {};
  const StatusAnswer status = fetch_docs_ai_status(*client, origin, *cookie, limits);
  switch (status.kind) {
    case StatusAnswer::Kind::signed_in:
      return {true, true, status.hours};
    case StatusAnswer::Kind::unauthorized:
      return {true, false, 24};
    case StatusAnswer::Kind::failed:
      break;
  }
  return {};
}

// The cache knows which service version the edit started from: the file has an index entry
// (whose version the upload took), or the upload names a version.
bool base_known(Offline& offline, const UploadItem& upload) {
  if (!upload.base_version.empty()) return true;
  auto locked = offline.lock();
  return locked->outbox.cloud.contains(upload.file_id);
}

}  // namespace

std::size_t waiting_count(const OfflineFields& fields) {
  return pending_count(fields.outbox) + fields.waiting_saves;
}

std::string sync_text(const OfflineFields& fields) {
  // A running flush hides the count. Otherwise 1 pending item and 2 saves held by pages read "3
  // changes waiting to sync".
  if (fields.syncing) return "Syncing\u2026";
  const std::size_t n = waiting_count(fields);
  if (n == 0) return "All synced";
  if (n == 1) return "1 change waiting to sync";
  return std::to_string(n) + " changes waiting to sync";
}

std::chrono::milliseconds failure_backoff(std::uint32_t n) {
  // Testing for 0 first keeps n - 1 from wrapping around, and the limit of 5 keeps the shift small
  // however long the failures go on. n = 1 gives 15 s, 2 gives 30 s, 5 gives 240 s, and from 6 on
  // 480 s is cut to 300 s.
  const std::uint32_t doublings = std::min<std::uint32_t>(n == 0 ? 0 : n - 1, 5);
  return std::min<std::chrono::milliseconds>(15s * (1u << doublings), 300s);
}

SyncPass::SyncPass(const OfflineSlot& slot, SyncLinks& links, MarkerStore& markers,
                   std::string origin, SyncTimes times, TransferLimits limits)
    : slot_(slot),
      links_(links),
      markers_(markers),
      origin_(std::move(origin)),
      times_(times),
      limits_(limits) {}

void SyncPass::due_now() {
  auto offline = slot_.get();
  if (!offline) return;
  auto locked = offline->lock();
  locked->next_sync = offline->clock().now();
}

std::string SyncPass::text() {
  auto offline = slot_.get();
  if (!offline) return "All synced";
  auto locked = offline->lock();
  return sync_text(*locked);
}

void SyncPass::note_signed_in(bool signed_in) {
  // Both flags are swapped atomically because passes may overlap: of two passes that see the same
  // sign-out, one gets the old `true` and opens the sign-in route. A first answer of signed out
  // opens nothing.
  const bool was_seen = seen_.exchange(true);
  const bool was_signed = signed_.exchange(signed_in);
  if (!signed_in && was_seen && was_signed) links_.open_signin();
}

void SyncPass::round() {
  auto offline = slot_.get();
  if (!offline) return;
  Online previous;
  {
    auto locked = offline->lock();
    // The lock is released again before the network work, so two threads may both get past this
    // test and probe. The `syncing` flag in flush() is what keeps them from sending the queue
    // twice.
    if (offline->clock().now() < locked->next_sync) return;
    previous = locked->online;
  }

  bool reachable = false;
  // A client that cannot be made leaves `reachable` false, so it counts as a failure and lengthens
  // the wait.
  if (auto client = util::http_client()) reachable = probe_office_health(*client, origin_, limits_);

  std::optional<std::string> cookie;
  Answer answer;
  // While the service is unreachable the answer stays indefinite, so going offline does not sign
  // the user out or shorten the grace period.
  if (reachable) {
    cookie = links_.session_cookie_header();
    answer = sign_in_answer(cookie, origin_, limits_);
  }

  std::optional<MarkerWrite> marker;
  Online online;
  // A quit ended the probe: what it found says nothing about the service.
  if (stopping()) return;
  {
    auto locked = offline->lock();
    OfflineClock& clock = offline->clock();
    locked->online = online = reachable ? Online::online : Online::offline;
    if (reachable) {
      locked->fail_count = 0;
      locked->next_sync = clock.now() + times_.after_reachable;
    } else {
      locked->fail_count += 1;
      locked->next_sync = clock.now() + failure_backoff(locked->fail_count);
    }
    if (answer.definite) {
      locked->signed_in = answer.signed_in;
      locked->grace_hours = answer.hours;
      const auto key = offline->key();
      if (answer.signed_in) {
        // The hours are widened to 64 bits before the multiplication. 24 hours add 86'400'000 ms
        // to the current time, and each signed-in answer moves the end forward.
        const std::uint64_t until = clock.now_ms() + std::uint64_t{answer.hours} * 3'600'000;
        locked->grace_until = until;
        // The write is numbered while the lock is held, so the numbers follow the order in which
        // passes changed the state, even though the markers are applied after the lock is
        // released. Without a key the state changes but no marker is made.
        if (key) {
          marker = MarkerWrite{
              ++locked->marker_writes,
              services::make_session_marker(*key, cookie, static_cast<std::int64_t>(until))};
        }
      } else {
        locked->grace_until.reset();
        if (key) marker = MarkerWrite{++locked->marker_writes, std::nullopt};
      }
    }
  }
  if (marker) markers_.apply(*marker);

  if (online != previous || answer.definite) links_.notify_offline_change();
  if (answer.definite) note_signed_in(answer.signed_in);
  // A status request that failed does not hold the queue back: a reachable service and a cookie
  // are enough.
  if (reachable && cookie) flush(*offline, *cookie);
}

void SyncPass::flush(Offline& offline, const std::string& cookie) {
  std::vector<OutboxItem> snapshot;
  {
    auto locked = offline.lock();
    if (locked->syncing || locked->outbox.items.empty() || pending_count(locked->outbox) == 0) {
      return;
    }
    // Set under the same lock as the test above, so a second pass returns there. Every way out of
    // the loop below must reach the reset at the end, or no later flush would start.
    locked->syncing = true;
    snapshot = locked->outbox.items;
  }
  links_.notify_offline_change();

  bool ok = true;
  // Items queued after the snapshot was taken wait for a later pass.
  for (const OutboxItem& item : snapshot) {
    // A quit: what was not sent stays queued for the next run.
    if (stopping()) break;
    if (const auto* u = std::get_if<UploadItem>(&item)) {
      if (u->conflict) continue;
      // Without the version the edit started from (its copy left the cache before it was
      // saved), sending it could overwrite newer versions unseen: the person decides.
      if (!base_known(offline, *u)) {
        conflict_step(offline, cookie, *u);
        continue;
      }
      const WriteBackOutcome out = write_back_cloud_copy(offline, origin_, cookie, u->file_id,
                                                         u->base_version, false, limits_);
      switch (out.kind) {
        case WriteBackOutcome::Kind::error:
          // This leaves just the switch; the test at the head of the loop then ends the flush.
          // `ok` stays true, so a quit is not counted as a failure.
          if (stopping()) break;
          if (out.text == kCacheUnreadable) {
            // Sending again cannot help: the person is told once, with a way out.
            bool first = false;
            {
              std::lock_guard lock(told_mutex_);
              first = told_.insert(u->file_id).second;
            }
            // From the second time on the file is passed over without touching `ok`, so one
            // unreadable copy does not keep delaying the rest of the queue.
            if (!first) break;
            links_.copy_unreadable(u->file_id, u->name);
          }
          std::cerr << "[sync] upload " << u->file_id << ": " << out.text << "\n";
          ok = false;
          break;
        case WriteBackOutcome::Kind::conflict:
          conflict_step(offline, cookie, *u);
          break;
        case WriteBackOutcome::Kind::saved:
          upload_done(offline, u->file_id, out.text, u->queued_ms);
          break;
      }
      continue;
    }
    const AiItem& a = std::get<AiItem>(item);
    // Already answered in an earlier pass; sending it again would run the request twice.
    if (a.result) continue;
    auto client = util::http_client();
    util::Result<std::string> result = client
                                           ? run_docs_ai(*client, origin_, cookie, a.body, limits_)
                                           : util::fail(client.error());
    if (!result) {
      if (stopping()) break;
      std::cerr << "[sync] ai " << a.id << ": " << result.error() << "\n";
      ok = false;
      continue;
    }
    {
      auto locked = offline.lock();
      // The queue may have changed while the request ran, so the item is looked up again by its id
      // and not by its position in the snapshot.
      for (OutboxItem& queued : locked->outbox.items) {
        auto* q = std::get_if<AiItem>(&queued);
        if (q && q->id == a.id) q->result = *result;
      }
      offline.save_outbox(locked);
    }
    links_.show_notice(kNoticeTitle, "Your queued request for " + a.doc + " is ready.");
  }

  {
    auto locked = offline.lock();
    locked->syncing = false;
    if (!ok) {
      locked->fail_count += 1;
      locked->next_sync = offline.clock().now() + failure_backoff(locked->fail_count + 1);
    }
  }
  links_.notify_offline_change();
}

void SyncPass::conflict_step(Offline& offline, const std::string& cookie,
                             const UploadItem& upload) {
  // Suppose an upload based on version 3 was stored as version 4, but the run ended before the
  // queue was saved. The next run gets a conflict, finds equal bytes here and finishes the upload
  // with version 4. When the copy or the download cannot be read, there is no such proof and the
  // conflict stands.
  if (auto held = service_holds_copy(offline, origin_, cookie, upload.file_id, limits_)) {
    upload_done(offline, upload.file_id, *held, upload.queued_ms);
    return;
  }
  // Marked before the person is asked, so that later passes skip this upload while the question is
  // open.
  mark_conflict(offline, upload.file_id, true);
  links_.upload_conflict(upload.file_id, upload.name);
}

}  // namespace qm::offline
