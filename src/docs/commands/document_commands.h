#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "docs/commands/assistant_command.h"
#include "docs/commands/doc_actions.h"
#include "docs/commands/doc_offline_commands.h"
#include "docs/commands/docs_commands.h"
#include "docs/commands/person_requests.h"
#include "docs/commands/tab_commands.h"
#include "docs/export/doc_exports.h"
#include "docs/state/docs_state.h"
#include "docs/writeback/write_back.h"
#include "local/api/local_doc_host.h"
#include "offline/api/offline_copies.h"
#include "util/result.h"

namespace qm::docs {

inline constexpr std::uint64_t kMaxReadBytes = 52'428'800;  // 50 MiB

// The actions `doc_command` takes beside the document actions (doc_action_rows()): the page's
// word that it released the service copy, and the link to the assistant's workspace.
inline constexpr std::string_view kReleasedAction = "released";
inline constexpr std::string_view kOpenVantroAction = "open_vantro";
// Every action a page may send with `doc_command`.
std::vector<std::string_view> doc_command_actions();

// The bytes of a local document for its page, with their stamp; "too_large" past 50 MiB.
struct LocalRead {
  std::vector<std::uint8_t> bytes;
  FileStamp stamp;
};
// A sealed offline copy (".qmcache") is opened with the offline key.
util::Result<LocalRead> read_local_file(const std::filesystem::path& path,
                                        offline::OfflineCopies& offline);

// The document commands of this build: the record's commands, the actions, the reading of the
// local file, its write-back, saves and exports, the tab bar's commands, and the assistant and the
// offline copy's commands (when they are handed in).
class DocumentCommands final : public UnavailableDocsCommands {
 public:
  // With `requests`, page actions that open a window need a press or key of the person's each;
  // without, every request goes through.
  DocumentCommands(Docs& docs, local::LocalDocHost& host, DocActions& actions,
                   WriteBack& write_back, DocExports& exports, TabBarActions& tabs,
                   offline::OfflineCopies& offline, AssistantCommand* assistant = nullptr,
                   DocOfflineCommands* offline_commands = nullptr,
                   PersonRequests* requests = nullptr)
      : docs_(docs),
        host_(host),
        actions_(actions),
        write_back_(write_back),
        exports_(exports),
        tabs_(docs, tabs),
        offline_(offline),
        assistant_(assistant),
        offline_commands_(offline_commands),
        requests_(requests) {}

  core::Answer doc_info(const core::Caller& caller, const std::string& handle) override;
  core::Answer doc_state(const core::Caller& caller, const DocStateUpdate& update) override;
  core::Answer doc_command(const core::Caller& caller, const std::string& handle,
                           const std::string& action) override;
  core::Answer doc_show_main(const core::Caller& caller, const std::string& handle) override;
  core::Answer doc_linked(const core::Caller& caller, const std::string& handle,
                          const std::string& id, std::uint64_t version) override;
  core::Answer doc_saved(const core::Caller& caller, const std::string& handle, std::uint32_t req,
                         bool ok, const std::optional<std::string>& error) override;
  core::Answer doc_export_failed(const core::Caller& caller, const std::string& handle,
                                 std::uint32_t req, const std::string& error) override;
  core::Answer tabs_new(const core::Caller& caller) override { return tabs_.tabs_new(caller); }
  core::Answer tabs_close(const core::Caller& caller, const std::string& id) override {
    return tabs_.tabs_close(caller, id);
  }
  core::Answer tabs_activate(const core::Caller& caller, const std::string& id) override {
    return tabs_.tabs_activate(caller, id);
  }
  core::Answer tabs_state(const core::Caller& caller) override { return tabs_.tabs_state(caller); }
  void doc_read_local(core::Invocation call) override;
  // Blocking pool: the writes run in the call.
  void doc_write_back(core::Invocation call) override;
  void doc_export_data(core::Invocation call) override;
  void doc_ai(core::Invocation call) override;
  void doc_cache(core::Invocation call) override;
  void doc_session(core::Invocation call) override;

 private:
  // The caller check by the "x-doc-handle" header; a refusal is answered here.
  std::optional<std::string> header_caller(core::Invocation& call);

  Docs& docs_;
  local::LocalDocHost& host_;
  DocActions& actions_;
  WriteBack& write_back_;
  DocExports& exports_;
  TabCommands tabs_;
  offline::OfflineCopies& offline_;
  AssistantCommand* assistant_;
  DocOfflineCommands* offline_commands_;
  PersonRequests* requests_;
};

}  // namespace qm::docs
