// "session.json" comes from disk and may be anything. The restore reader must never crash or
// throw, must keep within its limits, and a plan it makes, once opened and saved again, must
// read back as the same plan.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "browser/pages/internal_pages.h"
#include "browser/session/session_restore.h"
#include "browser/storage/session_file.h"

namespace {

using namespace qm::browser;

const SessionUrlTests kNoLocalSearch{
    [](const std::string&) { return false; },
    [](const qm::util::Url& url) { return internal_page_of_url(url).has_value(); }};

std::map<std::string, BrowserWindow> opened(const std::vector<RestoreWindow>& plan) {
  std::map<std::string, BrowserWindow> windows;
  std::uint32_t n = 0;
  for (const RestoreWindow& planned : plan) {
    BrowserWindow w;
    w.n = ++n;
    for (const RestoreWindow::Tab& t : planned.tabs) {
      Tab tab;
      tab.id = "btab-" + std::to_string(w.n) + "-" + std::to_string(++n);
      tab.url = t.url;
      tab.pinned = t.pinned;
      w.tabs.push_back(tab);
    }
    w.active = w.tabs[planned.active].id;
    windows.emplace("browser-" + std::to_string(w.n), w);
  }
  return windows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (read_session(text).size() > kMaxSessionWindows) std::abort();
  const auto plan = session_restore_plan(text, kNoLocalSearch);
  if (plan.size() > kMaxSessionWindows) std::abort();
  for (const RestoreWindow& w : plan) {
    if (w.tabs.empty() || w.tabs.size() > kMaxSessionTabs || w.active >= w.tabs.size()) {
      std::abort();
    }
  }
  if (plan.empty()) return 0;
  const auto again = session_file_text(opened(plan), 1, kNoLocalSearch);
  if (!again || session_restore_plan(*again, kNoLocalSearch) != plan) std::abort();
  return 0;
}
