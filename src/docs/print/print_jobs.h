#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/url_scheme.h"
#include "util/result.h"

namespace qm::docs {

inline constexpr char kPrintPrefix[] = "docprint-";
inline constexpr char kPrintOpenFailedText[] = "Couldn't open the print window";

// "Print — <name>"
std::string print_window_title(const std::string& name);

// The PDFs that print windows show, each under the id in its window's label, served by the
// qmprint scheme until the window goes. Any thread.
class PrintJobs {
 public:
  // A new job's id (24 lower-case hex characters); fails with the random source.
  util::Result<std::string> add(std::string pdf);
  // "qmprint://localhost/<id>.pdf": the job's PDF, uncached; 404 and no body for anything else.
  platform::SchemeResponse serve(std::string_view path);
  void remove(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> jobs_;
};

}  // namespace qm::docs
