#pragma once

#include <string>

namespace qm::browser {

// Who hears what tab pages report for the self-test: the probe a step asked for, and the pages'
// protected-media events. Without one, those reports go nowhere. UI thread.
class TabReportSink {
 public:
  virtual ~TabReportSink() = default;
  virtual void probe(const std::string& tab, std::string probe_json) = 0;
  virtual void drm_event(const std::string& tab, std::string event) = 0;
};

}  // namespace qm::browser
