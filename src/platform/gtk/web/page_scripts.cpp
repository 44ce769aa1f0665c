/*
 * Builds the two scripts from byte arrays embedded in the program. Each is copied into a string,
 * and its placeholders are then replaced with the handler names, address and limit that the native
 * side uses.
 */
#include "platform/gtk/web/page_scripts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/command_channel.h"

namespace qm::config::embedded {
extern const std::uint8_t kPageEntryJs[];
extern const std::size_t kPageEntryJsSize;
extern const std::uint8_t kBridgeWorldJs[];
extern const std::size_t kBridgeWorldJsSize;
}  // namespace qm::config::embedded

namespace qm::platform::gtk {

namespace {

// The length comes from `size`, so the array needs no terminating zero.
std::string embedded(const std::uint8_t* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// The scripts name the handlers and limits by placeholder, so that the values live only here.
void fill(std::string& script, std::string_view token, std::string_view value) {
  // The search resumes after the inserted value, so a value that contains its own token is not
  // expanded again and the loop ends.
  for (std::size_t at = script.find(token); at != std::string::npos;
       at = script.find(token, at + value.size()))
    script.replace(at, token.size(), value);
}

}  // namespace

std::string page_entry_script() {
  std::string script = embedded(config::embedded::kPageEntryJs, config::embedded::kPageEntryJsSize);
  fill(script, "__ENTRY_POINT__", kInvokeEntryPoint);
  return script;
}

std::string bridge_world_script() {
  std::string script =
      embedded(config::embedded::kBridgeWorldJs, config::embedded::kBridgeWorldJsSize);
  fill(script, "__BRIDGE_HANDLER__", kBridgeHandler);
  fill(script, "__LINK_HANDLER__", kLinkHandler);
  // Goes in as plain decimal digits, which the script can read as a number.
  fill(script, "__MAX_BODY__", std::to_string(kMaxRawBody));
  fill(script, "__CALL_URL__", kCallUrl);
  return script;
}

}  // namespace qm::platform::gtk
