// The engine's standard output: any bytes split into lines and read one by one; a port comes
// only from a LISTEN line before READY, a failure's message never starts with "error:".
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/process/output_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::engine::LineSplitter split;
  std::optional<std::uint16_t> port;
  bool listened = false;
  split.feed(std::string_view(reinterpret_cast<const char*>(data), size), [&](std::string_view l) {
    const auto effect = qm::engine::read_output_line(l, port);
    if (l.starts_with("LISTEN")) listened = true;
    using K = qm::engine::LineEffect::Kind;
    if (effect.kind == K::ready && (!listened || !port || effect.port != *port)) std::abort();
    if (effect.kind == K::failed && effect.message.starts_with("error:")) std::abort();
  });
  return 0;
}
