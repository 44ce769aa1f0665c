#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/download.h"

namespace qm::browser {

struct Browser;

// The rules of the downloads list. Each takes the downloads lock for one short step and holds
// no other lock; the ones that change the list and say so also write "downloads.json" (private
// entries never reach it).

// A free id for an entry made at `now_ms`: the millisecond as decimal text, raised by one while
// an entry holds it, so that remove, retry and progress never hit the wrong entry.
std::string new_download_id(const std::vector<Download>& downloads, std::uint64_t now_ms);

// The one way an entry leaves "progress" (or returns to it): sets its state and, when given,
// its bytes. False when no entry has the id. Does not save.
bool set_download_state(Browser& browser, const std::string& id, const std::string& state,
                        std::optional<std::uint64_t> bytes);

// A report of a running transfer: "progress", the bytes so far and, when given, the total.
void update_download_progress(Browser& browser, const std::string& id, std::uint64_t bytes,
                              std::optional<std::uint64_t> total);

// Turns a "failed" entry with an http(s) URL into "progress", in one step, so that a second
// retry of it finds nothing to claim. False when there is no such entry.
bool claim_download_retry(Browser& browser, const std::string& id);

// Removes every entry with the id, whatever its state, and saves.
void remove_download(Browser& browser, const std::string& id);
// Keeps only the entries in "progress", and saves.
void clear_finished_downloads(Browser& browser);
// Drops the entries of private windows (when a private window closes).
void drop_private_downloads(Browser& browser);

// The whole list as a JSON array of the saved members of each entry.
std::string downloads_list(Browser& browser);

}  // namespace qm::browser
