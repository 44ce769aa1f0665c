#pragma once

#include <string>

namespace qm::platform::gtk {

// The private script world that holds the bridge, and the name of its message handler. Page
// scripts and iframes never run in this world.
inline constexpr const char* kBridgeWorld = "qm-bridge";
inline constexpr const char* kBridgeHandler = "qm_invoke";
// Told the target of each link the person clicks in the top document, just before the engine
// asks about the navigation it starts: the one page-started navigation known to be the top's.
inline constexpr const char* kLinkHandler = "qm_link";

// Raw bodies go to the native side as requests to this scheme, a part each, whose bodies are read
// off the UI thread; the call itself (command and headers) rides in the first one's query.
inline constexpr const char* kCallScheme = "qmcall";
inline constexpr const char* kCallUrl = "qmcall://bridge/call";

// Page world, top frame: defines the entry point, which only posts to its own window
// (scripts/page_entry.js).
std::string page_entry_script();
// Bridge world, top frame: takes calls posted by its own window and forwards them natively
// (scripts/bridge_world.js).
std::string bridge_world_script();

}  // namespace qm::platform::gtk
