/*
 * Looks up one string argument, testing types first because nlohmann's get would throw on a
 * mismatch.
 */
#include "browser/commands/op_args.h"

#include <nlohmann/json.hpp>

namespace qm::browser {

std::string op_arg_str(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace qm::browser
