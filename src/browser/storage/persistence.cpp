/*
 * Merges the stored history into the visits recorded since the start, then saves history and
 * session changes in a loop. A clearing and the merge both work under the history lock, so a
 * clearing either finds the merged list or leaves its bound in history_cleared_from for the load
 * to apply.
 */
#include "browser/storage/persistence.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "browser/model/browser.h"
#include "browser/storage/history_file.h"

namespace qm::browser {

bool try_load_history(Browser& b) {
  const auto key = b.env.host.offline_key();
  if (!key) return false;
  auto loaded = read_history_file(b.env.dir, *key, b.env.read_file);
  bool dropped = false;
  if (loaded) {
    const auto kept = std::remove_if(loaded->begin(), loaded->end(), [&b](const Visit& v) {
      return b.env.is_local_input_search(v.url);
    });
    dropped = kept != loaded->end();
    loaded->erase(kept, loaded->end());
  }
  {
    auto history = b.history.lock();
    if (loaded) {
      const std::int64_t cleared_from = b.history_cleared_from;
      dropped |= std::erase_if(*loaded, [&](const Visit& v) { return v.last >= cleared_from; }) > 0;
      loaded->insert(loaded->end(), std::make_move_iterator(history->begin()),
                     std::make_move_iterator(history->end()));
      *history = std::move(*loaded);
    }
    // Set under the lock: a save never sees the flag before the merged list.
    b.history_loaded = true;
  }
  if (dropped) b.history_dirty = true;
  return true;
}

void clear_history_since(Browser& b, std::int64_t since) {
  // The lowest value also covers visits whose time is zero or negative.
  const std::int64_t from = since <= 0 ? std::numeric_limits<std::int64_t>::min() : since;
  {
    auto history = b.history.lock();
    std::erase_if(*history, [&](const Visit& v) { return v.last >= from; });
    // The bound only ever goes down: a bound of 500 stays when a clearing from 800 follows.
    if (!b.history_loaded && from < b.history_cleared_from) b.history_cleared_from = from;
  }
  b.history_dirty = true;
  save_history(b);
}

void run_persistence(Browser& b, PersistClock& clock) {
  for (int attempt = 0; attempt < kKeyTries; ++attempt) {
    // The first try does not wait, so 50 tries hold 49 waits of 200 ms, 9.8 s in all.
    if (attempt > 0 && !clock.sleep_for(kKeyRetry)) return;
    if (try_load_history(b)) break;
  }
  while (clock.sleep_for(kSaveCycle)) {
    if (!b.history_loaded) try_load_history(b);
    // The flag is taken before the save, so a change marked while the save runs is written in the
    // next cycle. Testing history_loaded first keeps the flag set until the load.
    if (b.history_loaded && b.history_dirty.exchange(false)) save_history(b);
    if (b.session_dirty.exchange(false)) b.env.host.save_session(b);
  }
}

}  // namespace qm::browser
