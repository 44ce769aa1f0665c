#pragma once

// A seeded generator of the URLs a browser and its filter engine see: page and asset requests
// with paths and queries, tracking parameters, upper-case and IDNA hosts, IPv4 and IPv6 hosts,
// credentials, other schemes, and relative inputs with the base they are resolved against. The
// same seed gives the same corpus on every machine, so figures taken on different days compare.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::bench {

struct UrlCase {
  std::string input;
  std::string base;  // empty: parsed without a base
};

inline constexpr std::uint64_t kUrlCorpusSeed = 20;

// Inputs hold no tab, line feed or carriage return, so the corpus can be written one case a line.
std::vector<UrlCase> make_url_corpus(std::size_t count, std::uint64_t seed = kUrlCorpusSeed);

}  // namespace qm::bench
