#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engine {

// What one line of the engine's standard output means.
struct LineEffect {
  enum class Kind { none, ready, stopped, failed };
  Kind kind = Kind::none;
  std::uint16_t port = 0;  // ready
  std::string message;     // failed
  bool operator==(const LineEffect&) const = default;
};

// Reads one line (without its "\n"; a "\r" before it is dropped here). `port` is the port a
// "LISTEN" line remembered for the next "READY".
LineEffect read_output_line(std::string_view line, std::optional<std::uint16_t>& port);

// Splits the bytes of a stream into lines; the rest stays for the next chunk.
class LineSplitter {
 public:
  // Appends `chunk`; calls `on_line` for each complete line.
  template <typename F>
  void feed(std::string_view chunk, F&& on_line) {
    pending_.append(chunk);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
      on_line(std::string_view(pending_).substr(start, nl - start));
    pending_.erase(0, start);
    // A line longer than anything the engine prints is cut, so memory stays bounded.
    if (pending_.size() > kMaxLine) pending_.clear();
  }

 private:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  std::string pending_;
};

}  // namespace qm::engine
