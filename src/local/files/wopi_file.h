#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qm::local {

// One document registered for the engine, under its file id.
struct WopiFile {
  std::string handle;  // the document window that registered it
  std::string token;   // the WOPI access token: 64 lower-case hexadecimal characters
  std::string name;
  std::string ext;  // after the name's last ".", lower case; empty without one
  // Shared: a reader keeps the bytes it got while a save replaces them.
  std::shared_ptr<const std::string> content;
  std::uint64_t version = 1;
  std::uint64_t modified_ms = 0;
};

}  // namespace qm::local
