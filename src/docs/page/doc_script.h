#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::docs {

// The document-window script's template, compiled in.
std::string_view doc_window_template();

// The template with "__HANDLE__", "__PLATFORM__" ("linux"), "__LOCAL_ORIGIN__",
// "__SERVICE_HOST__" and the assistant's place ("/*__ASSISTANT__*/", empty until it is built)
// filled in. The values are hex digits, a word, an origin and a host name: none needs escaping.
std::string fill_doc_script(std::string_view text, std::string_view handle,
                            std::string_view local_origin, std::string_view service_host);

}  // namespace qm::docs
