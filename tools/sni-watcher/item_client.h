#pragma once

#include <string>
#include <vector>

// Commands that talk to the first item registered with the running watcher. Each waits up to
// `wait_seconds` for an item to be registered and answers the exit code.
int dump_item(double wait_seconds);
// Calls Activate, SecondaryActivate or ContextMenu (x, y) or Scroll (delta, orientation).
int call_item(double wait_seconds, const std::string& method, const std::vector<std::string>& args);
// Sends the dbusmenu event "clicked" to the entry with that label (mnemonic marks removed) or,
// given "#N", to entry number N.
int click_menu(double wait_seconds, const std::string& target);
