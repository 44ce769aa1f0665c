#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qm::local {

// The conversion request's form: its head and body, as the engine's convert endpoint takes them.
struct ConvertRequest {
  std::string head;
  std::string body;
};
ConvertRequest convert_request(std::uint16_t engine_port, std::string_view content,
                               std::string_view name, std::string_view format,
                               std::string_view boundary);

// The form's file name: every character other than an ASCII letter, digit or "." as one "_".
std::string form_file_name(std::string_view name);

// The document converted by the engine (180 s at most): the bytes, or why not ("not a pdf",
// "convert status N", a transport error's text, "no random bytes").
util::Result<std::string> engine_convert(std::uint16_t engine_port, std::string_view content,
                                         std::string_view name, std::string_view format);

}  // namespace qm::local
