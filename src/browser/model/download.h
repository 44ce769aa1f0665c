#pragma once

#include <cstdint>
#include <string>

namespace qm::browser {

// One entry of the downloads list (newest first).
struct Download {
  std::string id;
  std::string url;
  std::string path;  // full path of the target file
  std::string name;  // file name shown
  std::int64_t started = 0;
  std::string state;  // "progress", "done" or "failed"
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;  // 0: unknown
  // Started from a private window: never written to "downloads.json", dropped with its window.
  bool is_private = false;
  // Why a download "failed" before it began (kDownloadBlocked, kDownloadNoName), for the
  // downloads page; empty otherwise. Kept for the run only.
  std::string note;

  friend bool operator==(const Download&, const Download&) = default;
};

}  // namespace qm::browser
