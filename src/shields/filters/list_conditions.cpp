/*
 * Evaluates a condition while parsing it, with no syntax tree. Each parse method consumes its part
 * of the text at a shared position and returns a truth value, or nullopt for a syntax error. That
 * nullopt passes up through the callers, and only list_condition_holds turns it into false, so
 * "!(" is false rather than the negation of a failure.
 */
#include "shields/filters/list_conditions.h"

#include <optional>

namespace qm::shields::filters {
namespace {

// Recursive descent over: or := and ("||" and)*; and := unary ("&&" unary)*;
// unary := "!" unary | "(" or ")" | identifier. Depth is bounded so a hostile list cannot
// exhaust the stack.
class ConditionParser {
 public:
  explicit ConditionParser(std::string_view text) : text_(text) {}

  std::optional<bool> parse() {
    auto value = parse_or(0);
    skip_space();
    // Text left over is an error too: "ext_ublock env_chromium" stops after the first name.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 32;

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool take(std::string_view token) {
    skip_space();
    if (text_.substr(pos_).starts_with(token)) {
      pos_ += token.size();
      return true;
    }
    return false;
  }

  std::optional<bool> parse_or(int depth) {
    auto value = parse_and(depth);
    while (value && take("||")) {
      // The right side is parsed even when the left already decides, since its text must be
      // consumed and its errors found.
      auto rhs = parse_and(depth);
      if (!rhs) return std::nullopt;
      value = *value || *rhs;
    }
    return value;
  }
  std::optional<bool> parse_and(int depth) {
    auto value = parse_unary(depth);
    while (value && take("&&")) {
      auto rhs = parse_unary(depth);
      if (!rhs) return std::nullopt;
      value = *value && *rhs;
    }
    return value;
  }
  std::optional<bool> parse_unary(int depth) {
    // Only "!" and "(" deepen: 32 of them before a name still parse, a 33rd fails.
    if (depth > kMaxDepth) return std::nullopt;
    if (take("!")) {
      auto value = parse_unary(depth + 1);
      if (!value) return std::nullopt;
      return !*value;
    }
    if (take("(")) {
      auto value = parse_or(depth + 1);
      if (!value || !take(")")) return std::nullopt;
      return value;
    }
    skip_space();
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    std::string_view name = text_.substr(start, pos_ - start);
    return name == "env_chromium" || name == "ext_ublock";
  }
  static bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool list_condition_holds(std::string_view expression) {
  return ConditionParser(expression).parse().value_or(false);
}

}  // namespace qm::shields::filters
