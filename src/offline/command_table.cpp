#include "offline/command_table.h"

#include "offline/offline_commands.h"

namespace qm::offline {

// Both read or write the sealed cache, so they get the whole call on the blocking pool.
std::vector<core::CommandRow> command_rows(OfflineCommands& o) {
  std::vector<core::CommandRow> rows;
  rows.push_back({"doc_cache", core::CommandThread::blocking,
                  [&o](core::Invocation& c) { o.doc_cache(std::move(c)); }});
  rows.push_back({"doc_session", core::CommandThread::blocking,
                  [&o](core::Invocation& c) { o.doc_session(std::move(c)); }});
  return rows;
}

}  // namespace qm::offline
