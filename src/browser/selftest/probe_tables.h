#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/tabs/tab_report_sink.h"

namespace qm::browser::selftest {

// What the page scripts of each tab reported over "qmshields", for the self-test. Process-wide,
// each table behind its own lock, held for one lookup or one change. Any thread.
void record_probe(const std::string& tab, std::string probe_json);
std::optional<std::string> probe_of(const std::string& tab);  // JSON text

void record_drm_event(const std::string& tab, std::string event);
std::vector<std::string> drm_events_of(const std::string& tab);

// The tabs' reports into these tables.
std::shared_ptr<TabReportSink> probe_table_sink();

}  // namespace qm::browser::selftest
