#include <string_view>
#include <vector>

#include "shields/filters/filter_engine.h"
#include "shields/filters/list_conditions.h"
#include "shields/filters/parsed_filter.h"

namespace qm::shields::filters {
namespace {

std::string_view trim_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// Nested `!#if` blocks: a line counts only when every open block's branch holds.
class ConditionStack {
 public:
  bool active() const { return inactive_depth_ == 0; }
  void open(bool holds) {
    frames_.push_back({holds, false});
    if (!holds) ++inactive_depth_;
  }
  void flip() {
    if (frames_.empty()) return;
    Frame& f = frames_.back();
    if (f.in_else) return;
    if (!f.holds) --inactive_depth_;
    f.in_else = true;
    f.holds = !f.holds;
    if (!f.holds) ++inactive_depth_;
  }
  void close() {
    if (frames_.empty()) return;
    if (!frames_.back().holds) --inactive_depth_;
    frames_.pop_back();
  }

 private:
  struct Frame {
    bool holds;
    bool in_else;
  };
  std::vector<Frame> frames_;
  int inactive_depth_ = 0;
};

}  // namespace

FilterSet::FilterSet(bool debug) : debug_(debug) {}
FilterSet::~FilterSet() = default;
FilterSet::FilterSet(FilterSet&&) noexcept = default;
FilterSet& FilterSet::operator=(FilterSet&&) noexcept = default;

ListMetadata FilterSet::add_list(std::string_view text, std::uint8_t permission) {
  ListMetadata meta;
  ConditionStack conditions;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim_end(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++meta.lines;
    if (line.starts_with("!#")) {
      ++meta.comments;
      if (line.starts_with("!#if ")) {
        conditions.open(list_condition_holds(line.substr(5)));
      } else if (line == "!#else") {
        conditions.flip();
      } else if (line == "!#endif") {
        conditions.close();
      }
      // "!#include" and other directives are ignored: a list never pulls in other files.
      continue;
    }
    if (!conditions.active()) {
      ++meta.skipped;
      continue;
    }
    if (!meta.title && line.starts_with("! Title:")) {
      std::string_view title = line.substr(8);
      while (title.starts_with(' ')) title.remove_prefix(1);
      meta.title = std::string(title);
    }
    ParsedFilter filter;
    switch (parse_filter_line(line, permission, filter)) {
      case LineKind::Comment:
        ++meta.comments;
        continue;
      case LineKind::Skipped:
        ++meta.skipped;
        continue;
      case LineKind::Unsupported:
        ++meta.unsupported;
        continue;
      case LineKind::Other:
        ++meta.other;
        if (!debug_) continue;
        break;
      case LineKind::Cosmetic:
        ++meta.cosmetic;
        if (!debug_) continue;
        break;
      case LineKind::Network:
        ++meta.network;
        break;
    }
    if (!debug_) filter.text.clear();
    filters_.push_back(std::move(filter));
  }
  return meta;
}

}  // namespace qm::shields::filters
