// Token hashes. A URL's tokens are hashed in place, in the lower-cased URL, eight bytes a step;
// a filter's runs are hashed from their own copies, in any case: the two must agree at every
// length and place, or a filter is filed where no URL finds it. And the hashes' low bits, which
// the engine's tables take as slots, must spread over tokens that share their first bytes, as a
// list's generated names do ("ads1", "ads2", ...): else a build is one long probe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine_fixture.h"
#include "shields/filters/filter_tokens.h"

namespace qm::shields::filters {
namespace {

TEST(FilterTokens, UrlTokensHashAsThePatternRunsThatNameThem) {
  const std::string chars = "a1b2%c3d4e5f6g7h8i9j0klmnopqrstuvwxyz";
  std::vector<TokenRun> runs;
  UrlTokens tokens;
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t from = 0; from < 8; ++from) {
      const std::string token = chars.substr(from, size);
      std::string upper = token;
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      runs.clear();
      pattern_tokens("/" + upper + "/", false, false, runs);
      ASSERT_EQ(runs.size(), 1u) << upper;
      // The token at every place of a word, then ending the URL (nothing to read after it).
      for (std::size_t pad = 0; pad < 8; ++pad) {
        for (const char* tail : {"/x.js?q=1", ""}) {
          const std::string url = "https://x.test/" + std::string(pad, '-') + token + tail;
          url_tokens(url, tokens);
          const std::size_t at = url.size() - token.size() - std::string_view(tail).size();
          const UrlToken* found = nullptr;
          for (const UrlToken& t : tokens.distinct()) {
            if (t.pos == at) found = &t;
          }
          ASSERT_NE(found, nullptr) << url;
          EXPECT_EQ(found->hash, runs[0].hash) << url;
          EXPECT_EQ(found->hash, token_hash(token)) << url;
        }
      }
    }
  }
}

// A URL's tokens are found sixteen bytes a step: each run, however it lies across the steps and
// the end of the URL, and whatever bytes border it, is found as a run found byte by byte, with
// the bytes that follow it.
TEST(FilterTokens, UrlTokensAreTheRunsOfTokenCharacters) {
  std::vector<std::string> urls;
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  urls.push_back(every_byte);
  urls.push_back(every_byte + every_byte.substr(0, 77));
  for (std::size_t size = 1; size <= 140; size += 3) {
    for (const char* border : {"/", "\x80", "%", "-", "z"}) {
      urls.push_back(std::string(size, 'a') + border + "b2" + border + std::string(size % 17, '9'));
    }
  }
  urls.push_back(std::string(300, '/'));
  urls.push_back("");
  // The tokens of a lower-cased text.
  for (std::string& url : urls) {
    for (char& c : url) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  UrlTokens tokens;
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    struct Run {
      std::size_t pos;
      std::size_t end;
    };
    std::vector<Run> expected;
    for (std::size_t i = 0; i < url.size();) {
      if (!is_token_char(url[i])) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < url.size() && is_token_char(url[i])) ++i;
      expected.push_back({start, i});
    }
    url_tokens(url, tokens);
    std::vector<Run> found;
    for (const UrlToken& t : tokens.distinct()) {
      for (const UrlToken* place = &t;;) {
        found.push_back({place->pos, place->end});
        EXPECT_EQ(place->hash, token_hash(url.substr(place->pos, place->end - place->pos)));
        // The bytes after the run, zeros past the end.
        char follow[4] = {};
        url.copy(follow, 4, place->end);
        EXPECT_EQ(std::memcmp(&place->follow, follow, 4), 0) << place->end;
        if (place->next < 0) break;
        place = &tokens.more()[static_cast<std::size_t>(place->next)];
      }
    }
    std::sort(found.begin(), found.end(), [](Run a, Run b) { return a.pos < b.pos; });
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t n = 0; n < found.size(); ++n) {
      EXPECT_EQ(found[n].pos, expected[n].pos);
      EXPECT_EQ(found[n].end, expected[n].end);
    }
  }
}

TEST(FilterTokens, FiltersFindTheirTokenAtEveryLengthAndPlace) {
  std::string list;
  std::vector<std::string> names;
  for (std::size_t size = 1; size <= 20; ++size) {
    names.push_back(std::string("Q7w%e9r1t2y3u4i5o6p8").substr(0, size));
    list += "/" + names.back() + "|\n";
  }
  const Engine engine = testing::engine_of(list);
  for (const std::string& name : names) {
    for (std::size_t pad = 0; pad < 8; ++pad) {
      const std::string url = "https://x.test/" + std::string(pad, '-') + "/" + name;
      EXPECT_TRUE(testing::check(engine, url, "https://page.test/", "image").matched) << url;
      EXPECT_FALSE(testing::check(engine, url + "z", "https://page.test/", "image").matched) << url;
    }
  }
}

TEST(FilterTokens, LowBitsSpreadOverTokensWithOneBeginning) {
  struct Family {
    const char* name;
    std::string (*token)(std::size_t);
  };
  const Family families[] = {
      {"number after a short word", [](std::size_t n) { return "ads" + std::to_string(n); }},
      {"number in the second word",
       [](std::size_t n) { return "adsbygoogle" + std::to_string(n); }},
      {"number before a common end",
       [](std::size_t n) { return "x" + std::to_string(n) + "-banner.example"; }},
      {"last byte of a word",
       [](std::size_t n) {
         return "abcdefg" + std::string(1, "abcdefghijklmnopqrstuvwxyz0123456789"[n % 36]) + "z" +
                std::to_string(n / 36);
       }},
  };
  constexpr std::size_t kTokens = 4096;
  constexpr std::uint64_t kMask = 0xffff;
  // 4096 random hashes take about 3970 of 65536 slots.
  constexpr std::size_t kAtLeast = 3800;
  for (const Family& f : families) {
    std::vector<std::uint64_t> hashes;
    for (std::size_t n = 0; n < kTokens; ++n) hashes.push_back(token_hash(f.token(n)));
    // The bits as they are, and folded as a table folds them before it masks.
    for (int shift : {0, 29, 31, 32, 33}) {
      std::unordered_set<std::uint64_t> slots;
      for (std::uint64_t h : hashes) slots.insert((shift ? h ^ (h >> shift) : h) & kMask);
      EXPECT_GE(slots.size(), kAtLeast) << f.name << ", folded by " << shift;
    }
  }
}

}  // namespace
}  // namespace qm::shields::filters
