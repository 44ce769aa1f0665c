// qm_offline_tool seal|open KEYFILE: standard input sealed or opened with the offline key in
// KEYFILE (its credential-store text: padded base64 of 32 bytes), to standard output.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "services/sealed/offline_key.h"
#include "services/sealed/sealed_file.h"
#include "util/crypto.h"
#include "util/read_file.h"
#include "util/text.h"

// Passes all of standard input through one seal or open call, depending on the mode. The steps run
// in order and each stops the program on failure: arguments, key file, key, then the data. Output
// is written only after the call has succeeded, so a failure there leaves standard output empty.
int main(int argc, char** argv) {
  // Any other argument count leaves mode empty and ends in the usage message, before argv[2] is
  // used.
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "seal" && mode != "open") {
    std::cerr << "usage: qm_offline_tool seal|open KEYFILE < input > output\n";
    return 2;
  }
  auto key_text = qm::util::read_file(argv[2]);
  if (!key_text) {
    std::cerr << "qm_offline_tool: " << key_text.error() << "\n";
    return 1;
  }
  // Trimming lets the key file end in a newline.
  const auto key = qm::services::offline_key_from_text(qm::util::trim_ascii_space(*key_text));
  if (!key) {
    std::cerr << "qm_offline_tool: the key file holds no offline key\n";
    return 1;
  }
  std::ios::sync_with_stdio(false);
  // Stream buffer iterators take every byte as it is, where formatted reading would skip
  // whitespace.
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  const auto out = mode == "seal" ? qm::services::seal(*key, qm::util::as_bytes(input))
                                  : qm::services::open_sealed(*key, qm::util::as_bytes(input));
  if (!out) {
    std::cerr << "qm_offline_tool: " << (mode == "seal" ? "sealing failed" : "does not open")
              << "\n";
    return 1;
  }
  std::cout.write(reinterpret_cast<const char*>(out->data()),
                  static_cast<std::streamsize>(out->size()));
  return std::cout.good() ? 0 : 1;
}
