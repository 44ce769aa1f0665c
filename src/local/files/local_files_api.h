#pragma once

#include <cstdint>
#include <string_view>

#include "engine/api/host_engine.h"
#include "local/files/file_registry.h"
#include "local/proxy/engine_discovery.h"
#include "local/routes/local_routes.h"

namespace qm::local {

inline constexpr std::size_t kMaxFileBytes = 52428800;  // 50 MiB

// The files API below "/v1/office/files/", each route scoped to the window whose handle passed
// the caller check: registration, metadata, download, conversion, the editor's address, removal.
class LocalFilesRoutes final : public LocalFilesApi {
 public:
  LocalFilesRoutes(FileRegistry& files, engine::HostEngine& engine, EngineDiscovery& discovery)
      : files_(files), engine_(engine), discovery_(discovery) {}
  void serve(Connection& connection, const LocalRequest& request, std::string_view handle,
             std::string_view rest, BodyBudget& bodies) override;

 private:
  void register_file(Connection& connection, const LocalRequest& request, std::string_view handle,
                     BodyBudget& bodies);
  void convert(Connection& connection, const LocalRequest& request, const WopiFile& file);
  void open(Connection& connection, const std::string& id, const WopiFile& file);

  FileRegistry& files_;
  engine::HostEngine& engine_;
  EngineDiscovery& discovery_;
};

// The editor's address for a file: the editor page's path, its WOPI source percent-encoded and
// the language.
std::string editor_action_url(std::string_view editor_path, std::string_view id);

}  // namespace qm::local
