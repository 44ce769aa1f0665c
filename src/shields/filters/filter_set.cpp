#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shields/filters/filter_engine.h"
#include "shields/filters/hosts_lines.h"
#include "shields/filters/list_conditions.h"
#include "shields/filters/match_filter.h"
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
  // Only conversion reads what a cosmetic line says.
  const Detail detail = debug_ ? Detail::full : Detail::kind;
  // At most about one network filter in 24 bytes of a list, and one filter of any kind in 26
  // (what a debug set keeps): no pass over the text to count its lines, and seldom a regrowth.
  if (debug_) {
    // One copy of the list, of which the filters' texts are views.
    texts_.push_back(std::make_unique<const std::string>(text));
    text = *texts_.back();
    filters_.reserve(filters_.size() + text.size() / 26 + 1);
  } else {
    network_.reserve(network_.size() + text.size() / 24 + 1);
  }
  std::string pattern_buffer;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim_end(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++meta.lines;
    if (line.starts_with("!#")) {
      ++meta.comments;
      if (line == "!#if" || line.starts_with("!#if ")) {
        conditions.open(list_condition_holds(line.substr(4)));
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
    const auto keep = [&](std::string_view filter_line) {
      if (debug_) {
        ParsedFilter filter;
        const LineKind kind = parse_filter_line(filter_line, permission, filter, detail);
        // A debug set keeps each filter once; an engine built from it takes the network ones.
        if (kind == LineKind::Network || kind == LineKind::Other || kind == LineKind::Cosmetic) {
          filter.text = line;
          filters_.push_back(std::move(filter));
        }
        return kind;
      }
      // The pattern is copied out of the filter: one buffer for it serves every line.
      ParsedFilter filter;
      filter.pattern = std::move(pattern_buffer);
      const LineKind kind = parse_filter_line(filter_line, permission, filter, detail);
      if (kind == LineKind::Network) {
        NetworkEntry& entry = network_.emplace_back();
        entry.badfilter_key = filter.badfilter_key;
        entry.badfilter = filter.badfilter;
        entry.filter = MatchFilter::from(std::move(filter), patterns_);
      }
      pattern_buffer = std::move(filter.pattern);
      pattern_buffer.clear();
      return kind;
    };
    LineKind kind = LineKind::Comment;
    if (auto names = hosts_line_names(line)) {
      // One block filter for each name; a line of only the machine's own names is a comment.
      for (const std::string& name : *names) kind = keep("||" + name + "^");
    } else {
      kind = keep(line);
    }
    switch (kind) {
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
        continue;
      case LineKind::Cosmetic:
        ++meta.cosmetic;
        continue;
      case LineKind::Network:
        ++meta.network;
        continue;
    }
  }
  return meta;
}

}  // namespace qm::shields::filters
