// What a request holds: the URL exactly as the URL parser serializes it (whichever way the
// request gets there), its host and the page's, and the party of the two across many hosts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shields/filters/request.h"
#include "shields/filters/serialized_url.h"
#include "util/text.h"
#include "util/url.h"

namespace qm::shields::filters {
namespace {

TEST(FilterRequest, HoldsTheUrlAsTheParserWritesIt) {
  const char* urls[] = {
      "https://www.example.com/a/b.js?x=1&y=Two#frag",
      "https://cdn.example.com/A/B.JS?Q=1",
      "http://example.com/",
      "wss://chat.example.com/socket?token=abc",
      "HTTPS://WWW.Example.COM/Path",
      "https://example.com",
      "https://example.com?x=1",
      "https://example.com:443/x",
      "https://example.com:8443/x",
      "https://user:pass@example.com/x",
      "https://example.com/a/./b/../c",
      "https://example.com/a/%2e%2E/c",
      "https://example.com/a/..",
      "https://example.com/a/.x/..x",
      "https://example.com/a b/\"q\"<>`{}|^",
      "https://example.com/?q='x'&r=a b",
      "https://example.com/\\back\\slash",
      "https://example.com/#a#b",
      "https://example.com/?a?b#c?d",
      "https://example.com/caf\xc3\xa9",
      "https://1.2.3.4/x",
      "https://0x7f.1/x",
      "https://a.1/x",
      "https://a.b.1x/x",
      "https://a.0x1f/x",
      "https://[::1]/x",
      "https://xn--mnchen-3ya.de/x",
      "https://m\xc3\xbcnchen.de/x",
      "https://a..b/x",
      "https://example.com./x",
      "https://ex%41mple.com/x",
      " https://example.com/x\t",
      "https://exa\nmple.com/x",
  };
  for (const char* input : urls) {
    SCOPED_TRACE(input);
    auto parsed = util::Url::parse(input);
    auto request = Request::make(input, input, "script");
    ASSERT_EQ(request.has_value(), parsed.has_value());
    if (!parsed) continue;
    EXPECT_EQ(request->url(), parsed->href());
    EXPECT_EQ(request->url_lower(), util::ascii_lower(parsed->href()));
    EXPECT_EQ(request->host(), parsed->hostname());
    EXPECT_EQ(
        request->url().substr(request->host_begin(), request->host_end() - request->host_begin()),
        parsed->hostname());
    EXPECT_EQ(request->source_url(), parsed->href());
    EXPECT_EQ(request->source_host(), parsed->hostname());
    EXPECT_FALSE(request->third_party());
  }
}

// The one-pass recognition reads the URL sixteen bytes a step: every byte, at every place of a
// step and with the URL ending anywhere in one, must give what the parser gives, and the bytes
// the parser leaves as they are in a path, query or fragment must not send the URL to it.
TEST(FilterRequest, EveryByteAtEveryPlaceAsTheParserWritesIt) {
  // What the recognition leaves to the parser though it may keep them.
  const std::string_view to_parser = "\"#<>`{}|^\\'";
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (std::size_t pad = 0; pad < 18; ++pad) {
      const std::string path = "https://a.test/" + std::string(pad, 'x');
      for (const std::string& url : {path + c + "q", path + "?q" + c, path + "#q" + c + "r"}) {
        SCOPED_TRACE(::testing::Message() << "byte " << byte << ": " << url);
        auto parsed = util::Url::parse(url);
        auto request = Request::make(url, "", "script");
        ASSERT_EQ(request.has_value(), parsed.has_value());
        if (!parsed) continue;
        EXPECT_EQ(request->url(), parsed->href());
        EXPECT_EQ(request->host(), "a.test");
        if (parsed->href() == url && to_parser.find(c) == std::string_view::npos) {
          EXPECT_TRUE(serialized_network_url(url));
        }
      }
    }
  }
  // Hosts of every length, their labels and dots at every place of a step, ended by each byte.
  for (std::size_t size = 1; size < 40; ++size) {
    const std::string h(size, 'h');
    for (const std::string& host :
         {h + ".test", h + "..test", "." + h, h + ".", h + ".xn--mnchen-3ya.de", h + "--x.test",
          "xn--mnchen-3ya." + h, h + ".xn--.test", "xn--" + h + ".test", h + ".xn--ls8h", h + ".1",
          h + ".0x1f", h + ".1x", std::string(size, '1')}) {
      for (const char* rest : {"/x", ":8080/x", "?x", "", "%41/x", "_/x"}) {
        const std::string url = "https://" + host + rest;
        SCOPED_TRACE(url);
        auto parsed = util::Url::parse(url);
        auto request = Request::make(url, "", "script");
        ASSERT_EQ(request.has_value(), parsed.has_value());
        if (!parsed) continue;
        EXPECT_EQ(request->url(), parsed->href());
        EXPECT_EQ(request->host(), parsed->hostname());
      }
    }
  }
}

TEST(FilterRequest, SourcesOfOtherSchemesAndRefusedUrls) {
  struct Case {
    const char* source;
    const char* source_url;
    const char* source_host;
  } cases[] = {
      {"qmapp://localhost/page.html", "", "localhost"},
      {"about:blank", "", ""},
      {"not a url", "", ""},
      {"", "", ""},
      {"HTTP://Page.Example/", "http://page.example/", "page.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto request = Request::make("https://x.example/a", c.source, "image");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->source_url(), c.source_url);
    EXPECT_EQ(request->source_host(), c.source_host);
    EXPECT_EQ(request->url(), "https://x.example/a");
  }
  for (const char* url : {"ftp://x.example/", "https:///", "https://exa mple.com/", "data:,x"}) {
    EXPECT_FALSE(Request::make(url, "https://page.example/", "image")) << url;
  }
}

// A request keeps short texts inside itself and long ones on the heap: copies and moves keep
// both whole.
TEST(FilterRequest, KeepsItsTextsWhenCopiedOrMoved) {
  for (const std::size_t size : {10, 2000}) {
    const std::string url = "https://cdn.example.com/" + std::string(size, 'A');
    const std::string page = "https://www.page.example/";
    auto made = Request::make(url, page, "image");
    ASSERT_TRUE(made);
    auto same = [&](const Request& r) {
      EXPECT_EQ(r.url(), url);
      EXPECT_EQ(r.url_lower(), util::ascii_lower(url));
      EXPECT_EQ(r.host(), "cdn.example.com");
      EXPECT_EQ(r.source_url(), page);
      EXPECT_EQ(r.source_host(), "www.page.example");
      EXPECT_TRUE(r.third_party());
    };
    Request copy = *made;
    Request moved = std::move(*made);
    same(copy);
    same(moved);
    auto other = Request::make("https://x.test/a", "", "script");
    ASSERT_TRUE(other);
    Request assigned = *other;
    assigned = copy;
    same(assigned);
    Request taken = *other;
    taken = std::move(moved);
    same(taken);
    same(copy);
  }
}

// Registrable domains come from a cache of each thread; answers stay right when far more hosts
// pass than it holds, and when two hosts share a slot.
TEST(FilterRequest, PartyAcrossManyHosts) {
  struct Case {
    std::string url;
    std::string source;
    bool third_party;
  };
  std::vector<Case> cases;
  for (int n = 0; n < 3000; ++n) {
    const std::string site = "site" + std::to_string(n) + (n % 3 == 0 ? ".co.uk" : ".com");
    cases.push_back({"https://cdn." + site + "/a.js", "https://www." + site + "/", false});
    cases.push_back({"https://cdn." + site + "/a.js", "https://www.other" + site + "/", true});
    cases.push_back({"https://u" + std::to_string(n) + ".github.io/x",
                     "https://v" + std::to_string(n) + ".github.io/", true});
    cases.push_back(
        {"https://10.0." + std::to_string(n % 250) + ".1/x", "https://10.0.0.1/", n % 250 != 0});
  }
  // Hosts that end with the page's registrable domain, and yet have another one.
  cases.push_back({"https://u1.github.io/x", "https://github.io/", true});
  cases.push_back({"https://a.b.site1.co.uk/x", "https://site1.co.uk/", false});
  cases.push_back({"https://asite1.co.uk/x", "https://site1.co.uk/", true});
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      auto request = Request::make(c.url, c.source, "script");
      ASSERT_TRUE(request) << c.url;
      ASSERT_EQ(request->third_party(), c.third_party) << c.url << " from " << c.source;
    }
  }
}

}  // namespace
}  // namespace qm::shields::filters
