#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace qm::testing {

inline bool run_quietly(const std::string& command) {
  const std::string full = command + " </dev/null >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// Minisign key pairs and signatures made with the minisign tool, in a folder of their own that
// goes with the object.
class MinisignTool {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Makes the key pair `name` once; answers the public-key file's text.
  std::string public_key_file(const std::string& name) {
    const std::filesystem::path pub = dir() / (name + ".pub");
    if (!std::filesystem::exists(pub)) {
      EXPECT_TRUE(
          run_quietly("minisign -G -W -f -p " + pub.string() + " -s " + secret_key(name).string()))
          << "needs the minisign tool";
    }
    return read_file(pub);
  }
  std::filesystem::path secret_key(const std::string& name) const {
    return dir() / (name + ".key");
  }

  // The minisign signature file of `bytes` under the key `name` (pre-hashed, or the legacy form).
  std::string sign(const std::string& name, const std::string& bytes, bool legacy = false) {
    public_key_file(name);
    return sign_with(secret_key(name), bytes, legacy);
  }
  std::string sign_with(const std::filesystem::path& secret_key, const std::string& bytes,
                        bool legacy = false) {
    const std::filesystem::path message = dir() / "message";
    write_text(message, bytes);
    const std::filesystem::path sig = dir() / "message.minisig";
    EXPECT_TRUE(run_quietly("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                            secret_key.string() + " -m " + message.string() + " -x " +
                            sig.string()));
    return read_file(sig);
  }

 private:
  TempDir dir_;
};

}  // namespace qm::testing
