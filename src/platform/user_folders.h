#pragma once

#include <filesystem>
#include <optional>

namespace qm::platform {

// The person's own folders as the desktop names them.
class UserFolders {
 public:
  virtual ~UserFolders() = default;
  // The folder the desktop keeps downloads in; nothing when the person has not set one.
  virtual std::optional<std::filesystem::path> downloads() const = 0;
  // The person's documents folder; nothing when the desktop names none.
  virtual std::optional<std::filesystem::path> documents() const = 0;
};

}  // namespace qm::platform
