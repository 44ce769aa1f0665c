// Finds the block filters that decide most blocks on the page-load corpus (page_loads.h) with
// EasyList + EasyPrivacy, and prints them as the entries of src/shields/lists/common_filters.cpp:
// every filter that blocks a request of the corpus, greedily: the one that adds the most blocks
// first, then the one that adds the most to those, and on, then the ones that add none but
// block requests the others already do, most first (a page that differs from the corpus may
// need them).
//   build/bench/filters/common_filters_gen > /tmp/entries.txt
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "list_texts.h"
#include "page_loads.h"
#include "shields/filters/filter_engine.h"

namespace {

namespace sf = qm::shields::filters;

using qm::bench::read_text;

sf::Engine engine_of(const std::string& text) {
  sf::FilterSet set;
  set.add_list(text);
  return sf::Engine(std::move(set));
}

// Lines that can block a request: no comment, exception, directive or element-hiding filter.
bool may_block(const std::string& line) {
  if (line.empty() || line[0] == '!' || line[0] == '[' || line.starts_with("@@")) return false;
  for (const char* hiding : {"##", "#@#", "#?#", "#$#", "#%#", "#+js", "$$"}) {
    if (line.find(hiding) != std::string::npos) return false;
  }
  return true;
}

}  // namespace

int main() {
  const std::vector<std::string> texts = {read_text(QM_EASYLIST_DIR "easylist.txt"),
                                          read_text(QM_EASYLIST_DIR "easyprivacy.txt")};
  sf::FilterSet all;
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    all.add_list(text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (may_block(line)) lines.push_back(line);
    }
  }
  const sf::Engine full(std::move(all));

  // The blocked requests, each with the number of times the corpus makes it.
  std::map<std::string, std::pair<sf::Request, std::size_t>> blocked;
  std::size_t total = 0;
  for (const auto& in : qm::bench::make_page_loads(50000)) {
    auto r = sf::Request::make(in.url, in.source_url, in.type);
    if (!r || !full.check(*r).matched) continue;
    ++total;
    const std::string key = in.url + '\n' + in.source_url + '\n' + in.type;
    auto [it, fresh] = blocked.try_emplace(key, std::move(*r), 0);
    ++it->second.second;
  }
  std::vector<const std::pair<sf::Request, std::size_t>*> requests;
  for (const auto& [key, entry] : blocked) requests.push_back(&entry);

  // Which lines block which requests: chunks of lines first, then the lines of a chunk that
  // blocks something.
  std::vector<std::set<std::size_t>> blocks(lines.size());
  constexpr std::size_t kChunk = 256;
  for (std::size_t start = 0; start < lines.size(); start += kChunk) {
    const std::size_t end = std::min(lines.size(), start + kChunk);
    std::string chunk;
    for (std::size_t i = start; i < end; ++i) chunk += lines[i] + '\n';
    const sf::Engine e = engine_of(chunk);
    std::vector<std::size_t> hit;
    for (std::size_t q = 0; q < requests.size(); ++q) {
      if (e.check(requests[q]->first).matched) hit.push_back(q);
    }
    if (hit.empty()) continue;
    for (std::size_t i = start; i < end; ++i) {
      const sf::Engine one = engine_of(lines[i]);
      for (std::size_t q : hit) {
        if (one.check(requests[q]->first).matched) blocks[i].insert(q);
      }
    }
  }

  // Greedy cover, weighted by how often each request is made.
  std::vector<bool> covered(requests.size(), false);
  std::size_t done = 0;
  std::set<std::string> chosen;
  while (true) {
    std::size_t best = lines.size(), best_gain = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::size_t gain = 0;
      for (std::size_t q : blocks[i]) {
        if (!covered[q]) gain += requests[q]->second;
      }
      if (gain > best_gain && !chosen.count(lines[i])) {
        best = i;
        best_gain = gain;
      }
    }
    if (best == lines.size()) {
      // Those that add nothing: the most blocks first.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t count = 0;
        for (std::size_t q : blocks[i]) count += requests[q]->second;
        if (count > best_gain && !chosen.count(lines[i])) {
          best = i;
          best_gain = count;
        }
      }
      if (best == lines.size()) break;
      best_gain = 0;
    }
    for (std::size_t q : blocks[best]) covered[q] = true;
    done += best_gain;
    chosen.insert(lines[best]);
    std::string quoted;
    for (char c : lines[best]) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    std::printf("    \"%s\",\n", quoted.c_str());
  }
  std::fprintf(stderr, "%zu filters decide %zu of %zu blocks (%zu distinct requests)\n",
               chosen.size(), done, total, requests.size());
  return 0;
}
