#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qm::browser {

// The member `key` of `args` when `args` is an object and the member a string; "" otherwise.
std::string op_arg_str(const nlohmann::json& args, std::string_view key);

}  // namespace qm::browser
