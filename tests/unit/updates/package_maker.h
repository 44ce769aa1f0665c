#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/minisign_tool.h"
#include "support/test_files.h"
#include "util/base64.h"
#include "util/crypto.h"

namespace qm::testing {

// One entry of a test archive: a file (`data`, `mode`), a folder, a symbolic link (`data` is
// its target), a hard link (`data` names the entry it links to), a fifo, or the head of a file
// that says it holds `data` (a decimal count) bytes while none follow ("claim").
struct TarEntry {
  std::string name;
  std::string kind = "file";
  std::string data;
  int mode = 0644;
};

// Archives with any entry names, made by Python's tarfile (the tar tool refuses the hostile
// ones), and minisign key pairs and signatures (MinisignTool). Nothing is kept beyond the
// object's life.
class PackageMaker {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }

  std::string tarball(const std::string& name, const std::vector<TarEntry>& entries) {
    const std::filesystem::path spec = dir() / (name + ".spec");
    std::string lines;
    for (const TarEntry& e : entries) {
      lines += e.kind + "\t" + e.name + "\t" + std::to_string(e.mode) + "\t" +
               util::base64_encode(util::as_bytes(e.data)) + "\n";
    }
    write_text(spec, lines);
    const std::filesystem::path script = dir() / "make_tar.py";
    if (!std::filesystem::exists(script)) write_text(script, kScript);
    const std::filesystem::path out = dir() / (name + ".tar.gz");
    EXPECT_TRUE(
        run_quietly("python3 " + script.string() + " " + spec.string() + " " + out.string()))
        << "needs python3";
    return read_file(out);
  }

  // Makes the key pair `name` once; answers the public key as the build setting holds it.
  std::string key(const std::string& name) {
    return util::base64_encode(util::as_bytes(keys_.public_key_file(name)));
  }

  // The minisign signature file of `bytes` under the key `name`.
  std::string sign(const std::string& name, const std::string& bytes) {
    return keys_.sign(name, bytes);
  }
  std::string sign_with(const std::filesystem::path& secret_key, const std::string& bytes) {
    return keys_.sign_with(secret_key, bytes);
  }

 private:
  static constexpr const char* kScript = R"(import base64, io, sys, tarfile
with tarfile.open(sys.argv[2], "w:gz") as tar:
    for line in open(sys.argv[1]):
        kind, name, mode, data = line.rstrip("\n").split("\t")
        data = base64.b64decode(data)
        info = tarfile.TarInfo(name)
        info.mode = int(mode)
        if kind == "file":
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
            continue
        if kind == "claim":
            info.size = int(data)
            head = info.tobuf(tar.format, tar.encoding, tar.errors)
            tar.fileobj.write(head)
            tar.offset += len(head)
            continue
        info.type = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
                     "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}[kind]
        info.linkname = data.decode()
        tar.addfile(info)
)";
  TempDir dir_;
  MinisignTool keys_;
};

}  // namespace qm::testing
