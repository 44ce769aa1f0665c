#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::docs {

// The document-window script's template, compiled in.
std::string_view doc_window_template();

// The assistant panel's script, compiled in.
std::string_view assistant_template();

// The template with "__HANDLE__", "__PLATFORM__" ("linux"), "__LOCAL_ORIGIN__" and
// "__SERVICE_HOST__" filled in, and `assistant` (the panel's script) in its place
// ("/*__ASSISTANT__*/"), last, so that nothing in it is taken for a placeholder. The values are
// hex digits, a word, an origin and a host name: none needs escaping.
std::string fill_doc_script(std::string_view text, std::string_view handle,
                            std::string_view local_origin, std::string_view service_host,
                            std::string_view assistant);

}  // namespace qm::docs
