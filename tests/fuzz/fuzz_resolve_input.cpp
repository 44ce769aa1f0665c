// Omnibox input on arbitrary text: every text resolves without throwing, every address to open
// parses and is a web, file or app address (or "about:blank"), and a link for another application
// is never one the browser loads itself. The first byte picks the search engine.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/omnibox/local_input_search.h"
#include "browser/omnibox/resolve_input.h"
#include "browser/omnibox/split_scheme.h"
#include "util/url.h"

namespace {

const char* fuzz_env(const char* name) {
  return std::string_view(name) == "HOME" ? "/home/fuzz" : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::string_view kEngines[] = {"quillmark", "google", "bing", "duckduckgo"};
  const std::string_view engine = kEngines[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const qm::browser::InputTarget target = qm::browser::resolve_input(text, engine, fuzz_env);
  if (const auto* open = std::get_if<qm::browser::InputTarget::Open>(&target.value)) {
    const auto url = qm::util::Url::parse(open->url);
    if (!url) abort();
    const std::string& scheme = url->scheme();
    if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "qmapp" &&
        open->url != "about:blank") {
      abort();
    }
  } else if (const auto* ask = std::get_if<qm::browser::InputTarget::AskOs>(&target.value)) {
    constexpr std::string_view kLoadedOrRefused[] = {
        "http", "https", "file",       "about",    "qmapp",      "chrome",     "quillmk",
        "data", "blob",  "javascript", "vbscript", "filesystem", "view-source"};
    for (std::string_view scheme : kLoadedOrRefused) {
      if (ask->url.scheme() == scheme) abort();
    }
  }
  if (auto split = qm::browser::split_scheme(text)) {
    if (split->scheme.empty() || split->rest.empty()) abort();
  }
  qm::browser::is_local_input_search(text, fuzz_env);
  return 0;
}
