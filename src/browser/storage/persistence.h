#pragma once

#include <chrono>
#include <cstdint>

#include "util/stoppable_clock.h"

namespace qm::browser {

struct Browser;

// How the persistence thread waits; tests pass a clock of their own.
using PersistClock = util::StoppableClock;
using SteadyPersistClock = util::SteadyStoppableClock;

inline constexpr int kKeyTries = 50;
inline constexpr std::chrono::milliseconds kKeyRetry{200};
inline constexpr std::chrono::milliseconds kSaveCycle{3000};

// One try at loading "history.bin": false while there is no offline key. With a key it reads
// the file, drops the visits for which is_local_input_search holds (marking the history dirty
// when any was dropped, so that the cleaned list is written back) and makes the history the
// loaded visits followed by those recorded so far, duplicates kept; a file that cannot be read,
// opened or parsed leaves the history as it is. Visits an earlier clearing covered are dropped
// from the file's (marking the history dirty). Either way it sets history_loaded.
bool try_load_history(Browser& browser);

// Drops the visits from `since` (Unix ms) on, every visit when it is 0 or less; before the
// stored history has loaded it also drops them from what loads later. Marks the history dirty
// and saves it (a save that waits for the load).
void clear_history_since(Browser& browser, std::int64_t since);

// The persistence thread's body: asks for the key up to kKeyTries times kKeyRetry apart and
// loads the history with the first; then every kSaveCycle saves what changed (history_dirty and
// session_dirty, each taken by an atomic exchange). While the history has not been loaded it
// keeps asking for the key each cycle, and leaves history_dirty set. Returns once the clock
// stops.
void run_persistence(Browser& browser, PersistClock& clock);

}  // namespace qm::browser
