#include "shields/filters/filter_tokens.h"

#include <algorithm>

namespace qm::shields::filters {

std::uint64_t token_hash(std::string_view token) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : token) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

void url_token_hashes(std::string_view url, std::vector<std::uint64_t>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < url.size()) {
    if (!is_token_char(url[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < url.size() && is_token_char(url[i])) ++i;
    out.push_back(token_hash(url.substr(start, i - start)));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<std::string_view> pattern_tokens(std::string_view pattern, bool anchored_start,
                                             bool anchored_end) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (!is_token_char(pattern[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < pattern.size() && is_token_char(pattern[i])) ++i;
    bool start_ok = start == 0 ? anchored_start : pattern[start - 1] != '*';
    bool end_ok = i == pattern.size() ? anchored_end : pattern[i] != '*';
    if (start_ok && end_ok) out.push_back(pattern.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> regex_tokens(std::string_view re) {
  std::vector<std::string_view> out;
  if (re.find('|') != std::string_view::npos) return out;
  // A run is kept when the character before it and the one after it are a literal separator
  // or an anchor, and no quantifier follows it.
  int depth = 0;
  bool boundary = true;  // the position before the current character is a definite boundary
  std::size_t run_start = std::string_view::npos;
  bool run_ok = false;
  // A run ended by a separator waits for the next character: a quantifier there makes the
  // separator optional.
  std::string_view pending;
  auto end_run = [&](std::size_t end, bool definite) {
    if (run_start != std::string_view::npos && run_ok && definite) {
      pending = re.substr(run_start, end - run_start);
    }
    run_start = std::string_view::npos;
  };
  for (std::size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    if (!pending.empty()) {
      if (c != '?' && c != '*' && c != '{') out.push_back(pending);
      pending = {};
    }
    if (is_token_char(c)) {
      if (run_start == std::string_view::npos) {
        run_start = i;
        run_ok = boundary && depth == 0;
      }
      continue;
    }
    if (c == '\\' && i + 1 < re.size()) {
      char next = re[i + 1];
      bool literal = !is_token_char(next);  // "\." "\/": a literal separator; "\d" is a class
      end_run(i, literal);
      boundary = literal;
      ++i;
      continue;
    }
    switch (c) {
      case '?':
      case '*':
      case '+':
      case '{':
        run_start = std::string_view::npos;  // the run's last character repeats or may be absent
        boundary = false;
        if (c == '{') {
          std::size_t close = re.find('}', i);
          if (close == std::string_view::npos) return {};
          i = close;
        }
        break;
      case '[': {
        end_run(i, false);
        std::size_t j = i + 1;
        if (j < re.size() && re[j] == '^') ++j;
        if (j < re.size() && re[j] == ']') ++j;
        while (j < re.size() && re[j] != ']') j += re[j] == '\\' ? 2 : 1;
        i = j;
        boundary = false;
        break;
      }
      case '(':
        end_run(i, false);
        ++depth;
        boundary = false;
        break;
      case ')':
        end_run(i, false);
        --depth;
        boundary = false;
        break;
      case '.':
        end_run(i, false);
        boundary = false;
        break;
      case '^':
      case '$':
        end_run(i, true);
        boundary = true;
        break;
      default:
        // Any other character stands for itself and is no token character.
        end_run(i, true);
        boundary = true;
        break;
    }
  }
  if (!pending.empty()) out.push_back(pending);
  return out;
}

}  // namespace qm::shields::filters
