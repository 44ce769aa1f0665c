/*
 * Turns the raw bytes of a request head into a LocalRequest and looks up its headers. Method,
 * path, query and headers come from a UTF-8-repaired copy, while `head` and `rest` keep the bytes
 * as received. Parsing has no failure result: odd lines are skipped or leave defaults, so judging
 * the request falls to the callers.
 */
#include "local/transport/local_request.h"

#include "util/form_urlencoded.h"
#include "util/text.h"
#include "util/utf8.h"

namespace qm::local {
namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A later parameter of the same name replaces an earlier one.
void read_query(std::string_view query, std::map<std::string, std::string>& out) {
  for (auto& [name, value] : util::form_urlencoded_parse(query))
    out.insert_or_assign(std::move(name), std::move(value));
}

}  // namespace

LocalRequest parse_request_head(std::string head, std::string rest) {
  LocalRequest r;
  // Made before `head` is moved from below; the views in the loop point into this copy, so it must
  // outlive them.
  const std::string text = util::utf8_valid(head);
  r.head = std::move(head);
  r.rest = std::move(rest);
  std::string_view lines = text;
  bool first = true;
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    if (first) {
      first = false;
      const std::size_t blank = line.find(' ');
      r.method = std::string(line.substr(0, blank));
      std::string_view target = "/";
      if (blank != std::string_view::npos) {
        target = line.substr(blank + 1);
        // "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1", then the path "/a" and the query x =
        // "1".
        target = target.substr(0, target.find(' '));
      }
      const std::size_t question = target.find('?');
      r.path = std::string(target.substr(0, question));
      if (question != std::string_view::npos) read_query(target.substr(question + 1), r.query);
      continue;
    }
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                           std::string(trim(line.substr(colon + 1))));
  }
  return r;
}

std::optional<std::string> header_value(const LocalRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    if (util::ascii_iequals(n, name)) return v;
  }
  return std::nullopt;
}

}  // namespace qm::local
