// Window titles come from the pages the windows show: whatever the bytes, the listed title is
// valid UTF-8, not empty, at most 80 characters, and its entry's JSON reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/tray/window_list.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const char* kind : {"doc", "browser"}) {
    const std::string title = shell::window_entry_title(kind, in);
    if (title.empty() || util::utf8_valid(title) != title) std::abort();
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < title.size(); ++chars) util::utf8_next(title, pos);
    if (chars > 80) std::abort();
    const shell::WindowEntry entry{0, "doc-1", kind, title, false, true};
    auto back = nlohmann::json::parse(shell::window_entry_json(entry));
    if (back["title"] != title) std::abort();
  }
  return 0;
}
