#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qm::engine {

// How a document from disk or a new one is edited.
enum class DocRoute { local, server, wait_install, wait_offer };

// What document windows ask of the engine state. Any thread unless named.
class DocEngine {
 public:
  virtual ~DocEngine() = default;
  virtual DocRoute doc_route() = 0;
  virtual bool pack_installed() = 0;
  virtual std::string engine_status_json() = 0;
  virtual void start_pack_install() = 0;
  // One use of the engine process per document that holds one.
  virtual void acquire_engine() = 0;
  virtual void release_engine() = 0;
  // The answer to the offline editing offer: the pack (install it, open its window) or the
  // server. The engine then calls the documents' `on_engine_status`. UI thread.
  virtual void choose_mode(bool local_pack) = 0;
  // The documents' menu entry "Offline Editing Pack…": shows the pack window. UI thread.
  virtual void open_pack_window() = 0;
};

// Where the rest of the program hears that the engine's status or mode changed. UI thread.
class EngineStatusEvents {
 public:
  virtual ~EngineStatusEvents() = default;
  // `changed` runs on the UI thread after each change, until `unsubscribe_status` with the id
  // it returns.
  virtual std::uint64_t subscribe_status(std::function<void()> changed) = 0;
  virtual void unsubscribe_status(std::uint64_t id) = 0;
};

}  // namespace qm::engine
