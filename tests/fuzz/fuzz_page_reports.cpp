// Tab pages post whatever they like to the shields handler: whatever the bytes, reading a
// message never throws, and what it yields keeps the limits the receiver relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "browser/tabs/page_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::browser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto keyed = parse_keyed_page_report(text);
  if (!keyed) return 0;
  if (keyed->key.size() > 4 * 64) std::abort();
  const auto* report = &keyed->report;
  if (const auto* f = std::get_if<FailedRequest>(&*report)) {
    if (f->url.empty() || f->url.size() > 4 * 2000) std::abort();
  }
  if (const auto* d = std::get_if<DrmReport>(&*report)) {
    if (d->key_system.size() > 4 * 64 || d->detail.size() > 4 * 120) std::abort();
  }
  return 0;
}
