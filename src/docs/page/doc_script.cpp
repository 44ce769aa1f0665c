/*
 * Hands out the compiled-in scripts as views of their bytes and fills the placeholders in a copy
 * of the template, so the embedded bytes stay unchanged.
 */
#include "docs/page/doc_script.h"

#include <array>
#include <cstddef>
#include <utility>

namespace qm::config::embedded {
// Constants at namespace scope are local to their source file unless declared `extern`. The sizes
// are separate symbols because `sizeof` cannot be taken of an array with no bound.
extern const std::uint8_t kDocWindowJs[];
extern const std::size_t kDocWindowJsSize;
extern const std::uint8_t kAssistantJs[];
extern const std::size_t kAssistantJsSize;
}  // namespace qm::config::embedded

namespace qm::docs {

std::string_view doc_window_template() {
  return {reinterpret_cast<const char*>(config::embedded::kDocWindowJs),
          config::embedded::kDocWindowJsSize};
}

std::string_view assistant_template() {
  return {reinterpret_cast<const char*>(config::embedded::kAssistantJs),
          config::embedded::kAssistantJsSize};
}

std::string fill_doc_script(std::string_view text, std::string_view handle,
                            std::string_view local_origin, std::string_view service_host,
                            std::string_view assistant) {
  const std::array<std::pair<std::string_view, std::string_view>, 5> fills = {{
      {"__HANDLE__", handle},
      {"__PLATFORM__", "linux"},
      {"__LOCAL_ORIGIN__", local_origin},
      {"__SERVICE_HOST__", service_host},
      {"/*__ASSISTANT__*/", assistant},
  }};
  std::string out(text);
  for (const auto& [token, value] : fills) {
    // The search goes on behind the inserted value, so a value that holds its own token cannot
    // loop forever: a 4-character value put in at 10 resumes the search at 14.
    for (std::size_t at = out.find(token); at != std::string::npos;
         at = out.find(token, at + value.size())) {
      out.replace(at, token.size(), value);
    }
  }
  return out;
}

}  // namespace qm::docs
