// Command-line access to sealing and session markers, for the interop test against Node's crypto.
//   seal <key hex> <in> <out>      open <key hex> <in> <out> (exit 2 when it does not open)
//   seal-file <key hex> <in> <out>  seals into the file a piece at a time, as offline copies are
//   marker <key hex> <until> [cookie header]
//   verify <key hex> <now> <marker>  prints "valid <until>", "expired <until>" or "invalid"
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "services/sealed/sealed_file.h"
#include "services/sealed/sealed_write.h"
#include "services/sealed/session_marker.h"

namespace {

using qm::services::OfflineKey;

bool parse_key(const std::string& hex, OfflineKey& key) {
  if (hex.size() != key.size() * 2) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
  }
  return true;
}

qm::util::Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const char* path, const qm::util::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: seal|seal-file|open <key> <in> <out> | marker <key> <until> [cookie] | "
               "verify <key> <now> <marker>\n";
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string command = argv[1];
  OfflineKey key;
  if (!parse_key(argv[2], key)) return usage();
  if (command == "seal" && argc == 5) {
    auto blob = qm::services::seal(key, read_file(argv[3]));
    return blob && write_file(argv[4], *blob) ? 0 : 1;
  }
  if (command == "seal-file" && argc == 5) {
    return qm::services::write_sealed(key, read_file(argv[3]), argv[4]) ? 0 : 1;
  }
  if (command == "open" && argc == 5) {
    auto plain = qm::services::open_sealed(key, read_file(argv[3]));
    if (!plain) return 2;
    return write_file(argv[4], *plain) ? 0 : 1;
  }
  if (command == "marker" && (argc == 4 || argc == 5)) {
    std::optional<std::string_view> cookie;
    if (argc == 5) cookie = argv[4];
    std::cout << qm::services::make_session_marker(key, cookie, std::stoll(argv[3])) << "\n";
    return 0;
  }
  if (command == "verify" && argc == 5) {
    auto check = qm::services::verify_session_marker(key, argv[4], std::stoll(argv[3]));
    if (check.valid) {
      std::cout << "valid " << *check.until_ms << "\n";
    } else if (check.until_ms) {
      std::cout << "expired " << *check.until_ms << "\n";
    } else {
      std::cout << "invalid\n";
    }
    return 0;
  }
  return usage();
}
