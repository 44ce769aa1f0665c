#pragma once

namespace qm::browser {
class BrowserRuntime;
}
namespace qm::docs {
class DocsRuntime;
}
namespace qm::offline {
class OfflineRuntime;
}
namespace qm::engine {
class EngineRuntime;
}

namespace qm::shell {

// The other subsystems as start-up, launch links and window events reach them. Each lives as
// long as the program.
struct SubsystemRuntimes {
  browser::BrowserRuntime& browser;
  docs::DocsRuntime& docs;
  offline::OfflineRuntime& offline;
  engine::EngineRuntime& engine;
};

}  // namespace qm::shell
