/*
 * Keeps what tabs reported in two process-wide maps keyed by tab label: the latest probe, and the
 * list of DRM events in order of arrival. The sink made at the end writes into them, and the
 * self-test runner reads them back. Entries are not removed here.
 */
#include "browser/selftest/probe_tables.h"

#include <map>
#include <mutex>

namespace qm::browser::selftest {
namespace {

template <class Value>
struct Table {
  std::mutex mutex;
  std::map<std::string, Value> by_tab;
};

// A function-local static is built on first use, and the language makes that safe across threads.
Table<std::string>& probes() {
  static Table<std::string> table;
  return table;
}

Table<std::vector<std::string>>& drm_events() {
  static Table<std::vector<std::string>> table;
  return table;
}

}  // namespace

void record_probe(const std::string& tab, std::string probe_json) {
  auto& t = probes();
  std::lock_guard lock(t.mutex);
  // A later probe of the same tab replaces the earlier one.
  t.by_tab[tab] = std::move(probe_json);
}

std::optional<std::string> probe_of(const std::string& tab) {
  auto& t = probes();
  std::lock_guard lock(t.mutex);
  const auto it = t.by_tab.find(tab);
  if (it == t.by_tab.end()) return std::nullopt;
  // Copied while the lock is held, so the caller's text does not change under a later report.
  return it->second;
}

void record_drm_event(const std::string& tab, std::string event) {
  auto& t = drm_events();
  std::lock_guard lock(t.mutex);
  t.by_tab[tab].push_back(std::move(event));
}

std::vector<std::string> drm_events_of(const std::string& tab) {
  auto& t = drm_events();
  std::lock_guard lock(t.mutex);
  const auto it = t.by_tab.find(tab);
  return it == t.by_tab.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace qm::browser::selftest

namespace qm::browser::selftest {

// The sink has no state, so several sinks would feed the same tables.
std::shared_ptr<TabReportSink> probe_table_sink() {
  struct Sink final : TabReportSink {
    void probe(const std::string& tab, std::string json) override {
      record_probe(tab, std::move(json));
    }
    void drm_event(const std::string& tab, std::string event) override {
      record_drm_event(tab, std::move(event));
    }
  };
  return std::make_shared<Sink>();
}

}  // namespace qm::browser::selftest
