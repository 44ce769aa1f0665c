// qm_filtercheck [--resources FILE] [--perm N] LIST...
// Builds one engine from the lists (a list's permission mask is the "--perm" before it, else 1
// for a file whose name begins with "ubo-" and 0 for the rest), then reads JSON lines
// {url, source_url, type, method} on standard input and writes one JSON line for each:
// {matched, important, exception, redirect, rewritten_url}.

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shields/filters/filter_engine.h"
#include "util/read_file.h"

namespace {

using nlohmann::json;
namespace sf = qm::shields::filters;

// Checks requests against filter lists without a browser around them. main takes the arguments in
// order and adds each list to one FilterSet, then moves the set into the engine and attaches the
// resources, so the engine is complete before the first request is read. From there answer turns
// each non-empty input line into one output line. Bad arguments exit with 2, an unreadable or
// unusable file with 1.
int usage() {
  std::cerr << "usage: qm_filtercheck [--resources FILE] [--perm N] LIST...\n";
  return 2;
}

// The length limit keeps n at 999 or below, so it cannot overflow before the range test. "255"
// builds up as 2, 25, 255 and passes, "256" is turned down, and a sign or space fails the digit
// test.
std::optional<int> parse_mask(const std::string& text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > 255) return std::nullopt;
  return n;
}

std::string text_member(const json& request, const char* key, const char* fallback) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : fallback;
}

json answer(const sf::Engine& engine, const std::string& line) {
  // With exceptions turned off, a malformed line comes back as a discarded value and the loop in
  // main goes on to the next one.
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return {{"error", "not a JSON object"}};
  auto built = sf::Request::make(
      text_member(request, "url", ""), text_member(request, "source_url", ""),
      text_member(request, "type", "other"), text_member(request, "method", "GET"));
  sf::CheckResult r;
  // When make gives no request, r keeps its default values and is reported like any other result,
  // not as an error.
  if (built) r = engine.check(*built);
  json out = {{"matched", r.matched},
              {"important", r.important},
              {"exception", r.exception},
              {"redirect", nullptr},
              {"rewritten_url", nullptr}};
  if (r.redirect) out["redirect"] = *r.redirect;
  if (r.rewritten_url) out["rewritten_url"] = *r.rewritten_url;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  sf::FilterSet set;
  std::optional<std::string> resources_file;
  int next_mask = -1;  // none given
  int lists = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--resources" || arg == "--perm") {
      if (i + 1 >= argc) return usage();
      std::string value = argv[++i];
      if (arg == "--resources") {
        resources_file = value;
      } else if (auto mask = parse_mask(value)) {
        next_mask = *mask;
      } else {
        return usage();
      }
      continue;
    }
    auto text = qm::util::read_file(arg);
    if (!text) {
      std::cerr << "qm_filtercheck: " << arg << ": " << text.error() << "\n";
      return 1;
    }
    std::string name = std::filesystem::path(arg).filename().string();
    // A next_mask of -1 means no --perm is waiting, so an explicit 0 still overrides the "ubo-"
    // default. The reset below makes each --perm count for one list: in "--perm 4 a.txt
    // ubo-b.txt", a.txt gets 4 and ubo-b.txt gets 1.
    int mask = next_mask >= 0 ? next_mask : name.rfind("ubo-", 0) == 0 ? 1 : 0;
    next_mask = -1;
    set.add_list(*text, static_cast<std::uint8_t>(mask));
    ++lists;
  }
  if (lists == 0) return usage();
  sf::Engine engine(std::move(set));
  if (resources_file) {
    auto text = qm::util::read_file(*resources_file);
    auto resources = text ? sf::parse_resources(*text) : std::nullopt;
    if (!resources) {
      std::cerr << "qm_filtercheck: " << *resources_file << ": not a resource list\n";
      return 1;
    }
    engine.use_resources(std::move(*resources));
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // Flushed per line so that a caller on a pipe can wait for this answer before it sends the
    // next request.
    std::cout << answer(engine, line).dump() << "\n" << std::flush;
  }
  return 0;
}
