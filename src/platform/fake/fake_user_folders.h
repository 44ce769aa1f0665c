/*
 * Answers the two folder lookups from fields a test can change between calls; a field left unset
 * gives nullopt.
 */
#pragma once

#include <filesystem>
#include <optional>

#include "platform/user_folders.h"

namespace qm::platform::fake {

// Answers with whatever folder the test set.
class FakeUserFolders final : public UserFolders {
 public:
  std::optional<std::filesystem::path> download;
  std::optional<std::filesystem::path> document;

  std::optional<std::filesystem::path> downloads() const override { return download; }
  std::optional<std::filesystem::path> documents() const override { return document; }
};

}  // namespace qm::platform::fake
