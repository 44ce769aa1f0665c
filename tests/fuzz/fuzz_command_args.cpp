// Command arguments are page input: any payload must give an answer (a body call or an argument
// error), exactly once, without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/commands/arg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::core::Invocation call;
  call.command = "doc_state";
  call.raw_body = size > 0 && data[0] == 0xff;
  call.payload.assign(reinterpret_cast<const char*>(data), size);
  qm::core::ArgReader a(call);
  std::string handle, any;
  std::optional<bool> loaded;
  std::optional<std::uint64_t> version;
  std::optional<std::string> name;
  std::uint32_t req = 0;
  const bool ok = a.text("handle", handle) && a.optional_boolean("loaded", loaded) &&
                  a.optional_u64("version", version) && a.optional_text("name", name) &&
                  a.u32("req", req) && a.any_json("args", any);
  if (ok != a.error().empty()) std::abort();
  if (!ok && a.error().rfind("invalid args `", 0) != 0) std::abort();
  return 0;
}
