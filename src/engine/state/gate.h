#pragma once

#include <optional>
#include <string>

namespace qm::engine {

// "linux-x86_64" or "linux-aarch64": where the build's pack files stand in the manifest.
const char* platform_key();

// Why the pack cannot run on this build; nothing when it can.
std::optional<std::string> pack_unsupported_reason();

}  // namespace qm::engine
