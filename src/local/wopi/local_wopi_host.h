#pragma once

#include <cstdint>
#include <string>

#include "local/files/file_registry.h"
#include "local/routes/local_routes.h"

namespace qm::local {

// The file host the engine opens and saves documents through, below "/wopi/files/":
// CheckFileInfo, GetFile, PutFile (checked against the editor's last time stamp), and the lock
// calls, accepted and ignored.
class LocalWopiHost final : public WopiHost {
 public:
  // `user_name`: what the editor shows for the user.
  LocalWopiHost(FileRegistry& files, std::uint16_t host_port, std::string user_name)
      : files_(files), host_port_(host_port), user_name_(std::move(user_name)) {}
  void serve(Connection& connection, const LocalRequest& request, BodyBudget& bodies) override;

 private:
  void put_file(Connection& connection, const LocalRequest& request, const std::string& id,
                BodyBudget& bodies);

  FileRegistry& files_;
  const std::uint16_t host_port_;
  const std::string user_name_;
};

}  // namespace qm::local
