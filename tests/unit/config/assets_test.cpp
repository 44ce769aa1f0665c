/*
 * Checks the built-in asset table and the server that answers page requests from it. The table is
 * compared with the files in dist, and its script hashes are recomputed here with OpenSSL. The
 * server tests follow a request from path to file, then to the policy header, where script hashes
 * and fresh style nonces are added. Since nonces differ between responses, bodies are compared
 * after the placeholder is put back. Failures are staged with a replaceable random source and with
 * a small hand-made table holding damaged streams.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "build_settings.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "services/app_pages/app_page_server.h"
#include "services/app_pages/csp_tokens.h"

namespace qm::config {
AssetTable fixture_assets();  // tests/data/asset-fixture, made by the same generator

namespace {

namespace fs = std::filesystem;

// The policy before the server adds to it; the tests below look at what changes against this.
const std::string kCsp = app_csp("https://localhost");

// Binary mode keeps the bytes as they are, which the comparisons and hashes depend on. A file that
// cannot be opened gives an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a policy source with its quotes. The 32 digest bytes become 44 base64 characters, plus
// the terminating zero that EVP_EncodeBlock writes, which fits in 64. With the 8 characters in
// front and the closing quote the result is 53 long.
std::string sha256_source(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Directive name to its sources, from a policy header.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream all(policy);
  std::string part;
  while (std::getline(all, part, ';')) {
    // Reading by words drops the space after each semicolon. A directive without sources gets no
    // entry, because the map is only written when a source is read.
    std::stringstream words(part);
    std::string name, w;
    words >> name;
    while (words >> w) out[name].push_back(w);
  }
  return out;
}

// Returns the nonces in page order. Only decimal digits match, so a nonce of another form would
// show up as a wrong count.
std::vector<std::string> nonces_in(const std::string& body) {
  std::vector<std::string> out;
  const std::regex re("nonce=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Undoes the server's nonce step, so that a served page can be compared with the table's copy.
std::string with_placeholders(const std::string& body) {
  return std::regex_replace(body, std::regex("nonce=\"[0-9]+\""),
                            std::string("nonce=\"") + services::kStyleNoncePlaceholder + "\"");
}

TEST(AssetTable, HoldsEveryFileOfDist) {
  const AssetTable assets = builtin_assets();
  const fs::path dist = fs::path(QM_SOURCE_DIR) / "dist";
  std::vector<std::string> want, scripts;
  // Works from the files on disk, so a file added to dist but not to the table fails here by name.
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    want.push_back(key);
    // The service host build setting is written in before anything is hashed.
    const std::string content = std::regex_replace(read(e.path()), std::regex("__SERVICE_HOST__"),
                                                   std::string(build::kServiceHost));
    const auto got = assets.get_asset(key);
    ASSERT_TRUE(got) << key;
    if (key.ends_with(".html")) {
      // The pages carry the style placeholder where their style elements are.
      std::string expect = std::regex_replace(
          content, std::regex("<style"),
          std::string("<style nonce=\"") + services::kStyleNoncePlaceholder + "\"");
      EXPECT_EQ(*got, expect) << key;
    } else {
      EXPECT_EQ(*got, content) << key;
    }
    // Hashes the content after the host was written in, because the browser hashes the script it
    // receives, not the source file.
    if (key.ends_with(".js")) scripts.push_back(sha256_source(content));
  }
  // Only the expected list is sorted. The table must therefore list its entries in path order by
  // itself, and must not hold extra ones.
  std::sort(want.begin(), want.end());
  std::vector<std::string> listed;
  for (const AssetEntry& e : assets.iter_assets()) listed.push_back(std::string(e.path));
  EXPECT_EQ(listed, want);

  std::sort(scripts.begin(), scripts.end());
  std::vector<std::string> hashes;
  for (const CspHash& h : assets.asset_csp_hashes("/index.html")) {
    EXPECT_EQ(h.kind, CspHash::Kind::script);
    EXPECT_EQ(h.source.size(), 53u);
    hashes.emplace_back(h.source);
  }
  // The table's hashes are compared without sorting, so they have to come sorted by source.
  // Equality also means that index.html adds no inline script hash of its own.
  EXPECT_EQ(hashes, scripts);
  // Lookup is exact: the leading slash, the case and the full name all count. Turning "/" or a
  // trailing slash into a file is the server's job, not the table's.
  for (const char* missing : {"index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "", "/"}) {
    EXPECT_FALSE(assets.get_asset(missing)) << missing;
  }
}

TEST(AssetTable, PageHashesFollowTheFileHashes) {
  const AssetTable assets = fixture_assets();
  const std::vector<std::string> files = [] {
    std::vector<std::string> v = {sha256_source("window.app = true;\n"),
                                  sha256_source("export const x = 1;\n")};
    // The hashes of script files come in sorted order, which need not be the order of the file
    // names.
    std::sort(v.begin(), v.end());
    return v;
  }();
  auto sources = [&](const char* key) {
    std::vector<std::string> out;
    for (const CspHash& h : assets.asset_csp_hashes(key)) out.emplace_back(h.source);
    return out;
  };
  std::vector<std::string> index = files;
  // Inline scripts follow the file hashes in page order, unsorted. Their text is hashed exactly,
  // including the line breaks around it, because a browser does the same.
  index.push_back(sha256_source("window.a = 1;"));
  index.push_back(sha256_source("\nwindow.b = 2;\n"));
  EXPECT_EQ(sources("/index.html"), index);
  EXPECT_EQ(sources("/plain.html"), files);
  EXPECT_EQ(sources("/app.js"), files);
  // A key that is not in the table still gets the hashes of the script files.
  EXPECT_EQ(sources("/nothing.html"), files);
}

// The file that a request is answered with, and its content type.
TEST(ServeAppPage, PathRules) {
  const AssetTable assets = builtin_assets();
  struct Case {
    const char* request;
    const char* file;
    const char* type;
  };
  // Query and fragment are dropped, doubled and trailing slashes are ignored, and percent escapes
  // are decoded, so "/%73tart.js" finds "/start.js". "/index" is completed to "/index.html". Paths
  // that match nothing get the start page with status 200, even "/nothing.js", and "/../start.js"
  // is among them since ".." is not resolved.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"qmapp://localhost", "/index.html", "text/html"},
      {"qmapp://localhost/", "/index.html", "text/html"},
      {"qmapp://localhost/index", "/index.html", "text/html"},
      {"/index.html?x=1#top", "/index.html", "text/html"},
      {"qmapp://localhost/start.js?v=2#x", "/start.js", "text/javascript"},
      {"/start.js/", "/start.js", "text/javascript"},
      {"//start.js", "/start.js", "text/javascript"},
      {"/%73tart.js", "/start.js", "text/javascript"},
      {"/nothing.js", "/index.html", "text/html"},
      {"/browser/", "/index.html", "text/html"},
      {"/../start.js", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    const services::AppResponse r = services::serve_app_page(assets, kCsp, c.request);
    EXPECT_EQ(r.status, 200) << c.request;
    ASSERT_TRUE(r.header("Content-Type")) << c.request;
    EXPECT_EQ(*r.header("Content-Type"), c.type) << c.request;
    ASSERT_TRUE(r.header("Access-Control-Allow-Origin"));
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "qmapp://localhost");
    const std::string want = *assets.get_asset(c.file);
    // Only pages carry the policy header and nonces; other files must come back byte for byte.
    if (std::string(c.type) == "text/html") {
      EXPECT_EQ(with_placeholders(r.body), want) << c.request;
      EXPECT_TRUE(r.header("Content-Security-Policy")) << c.request;
    } else {
      EXPECT_EQ(r.body, want) << c.request;
      EXPECT_FALSE(r.header("Content-Security-Policy")) << c.request;
    }
  }
  // Decoding comes before the path is taken apart, so an escaped slash acts as a real one.
  EXPECT_EQ(services::app_asset_key("/browser%2Fcore.js"), "/browser/core.js");
  EXPECT_EQ(services::app_asset_key("/a//b/"), "/a/b");
}

TEST(ServeAppPage, PolicyCarriesHashesAndOneFreshNoncePerStyleElement) {
  const AssetTable assets = fixture_assets();
  const services::AppResponse first = services::serve_app_page(assets, kCsp, "/");
  const services::AppResponse second = services::serve_app_page(assets, kCsp, "/index.html");
  ASSERT_EQ(first.status, 200);
  const auto nonces = nonces_in(first.body);
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]);
  // A placeholder left in the page would be a style element whose nonce is not in the policy.
  EXPECT_EQ(first.body.find(services::kStyleNoncePlaceholder), std::string::npos);

  auto d = directives(*first.header("Content-Security-Policy"));
  std::vector<std::string> script = {"'self'"};
  for (const CspHash& h : assets.asset_csp_hashes("/index.html")) script.emplace_back(h.source);
  EXPECT_EQ(d["script-src"], script);
  // 'self', two script files and two inline scripts make five.
  EXPECT_EQ(d["script-src"].size(), 5u);
  // The nonces are appended to the configured sources in the order of the style elements.
  EXPECT_EQ(d["style-src"],
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-" + nonces[0] + "'",
                                      "'nonce-" + nonces[1] + "'"}));
  EXPECT_EQ(d["default-src"], std::vector<std::string>{"'self'"});
  EXPECT_EQ(d["img-src"], (std::vector<std::string>{"'self'", "data:", "https:"}));
  EXPECT_EQ(d["connect-src"], (std::vector<std::string>{"'self'", "https://localhost"}));
  // The five directives of the configured policy: the server extends existing ones and adds none
  // here.
  EXPECT_EQ(d.size(), 5u);

  const auto again = nonces_in(second.body);
  ASSERT_EQ(again.size(), 2u);
  // A second request for the same page must share no nonce with the first, or the value could be
  // predicted from an earlier response.
  EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).count(again[0]), 0u);
  EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).count(again[1]), 0u);

  // A page without style elements keeps the configured style sources; it still gets the hashes.
  const services::AppResponse plain = services::serve_app_page(assets, kCsp, "/plain");
  auto p = directives(*plain.header("Content-Security-Policy"));
  EXPECT_EQ(p["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  // 'self' and the two script files; this page has no inline scripts of its own.
  EXPECT_EQ(p["script-src"].size(), 3u);
}

TEST(ServeAppPage, NonceIsTheDecimalOfEightRandomBytes) {
  const AssetTable assets = fixture_assets();
  int calls = 0;
  // The first call gives eight zero bytes and later calls eight 0xff bytes. Those are the smallest
  // and largest 64-bit values, 0 and 18446744073709551615, so the test covers both ends and does
  // not depend on byte order. It also shows that a nonce is drawn separately for each style
  // element.
  const services::RandomSource fixed = [&](std::uint8_t* out, std::size_t n) {
    EXPECT_EQ(n, 8u);
    std::memset(out, 0xff, n);
    if (calls++ == 0) std::memset(out, 0, n);
    return true;
  };
  // Without script-src in the policy, the directive is made, with 'self' first.
  const services::AppResponse r =
      services::serve_app_page(assets, "default-src 'none'", "/", fixed);
  EXPECT_EQ(nonces_in(r.body), (std::vector<std::string>{"0", "18446744073709551615"}));
  auto d = directives(*r.header("Content-Security-Policy"));
  // The policy passed in has no style-src either, so this directive is made as well, starting with
  // 'self'.
  EXPECT_EQ(d["style-src"],
            (std::vector<std::string>{"'self'", "'nonce-0'", "'nonce-18446744073709551615'"}));
  ASSERT_FALSE(d["script-src"].empty());
  EXPECT_EQ(d["script-src"][0], "'self'");
  EXPECT_EQ(d["default-src"], std::vector<std::string>{"'none'"});
}

TEST(ServeAppPage, NoNonceWithoutASecureRandomSource) {
  const AssetTable assets = fixture_assets();
  const services::RandomSource broken = [](std::uint8_t*, std::size_t) { return false; };
  const services::AppResponse r = services::serve_app_page(assets, kCsp, "/", broken);
  EXPECT_EQ(r.status, 500);
  // The error response must not contain the page's own text, not even without its nonces.
  EXPECT_EQ(r.body.find("fixture"), std::string::npos);
  // Nothing to make a nonce for: the page is served.
  EXPECT_EQ(services::serve_app_page(assets, kCsp, "/plain.html", broken).status, 200);
  EXPECT_EQ(services::serve_app_page(assets, kCsp, "/app.js", broken).status, 200);
}

// A small table made by hand: broken streams count as missing files.
struct HandTable {
  std::vector<AssetEntry> files;
  std::vector<std::int32_t> slots;
  AssetTableData data{};

  explicit HandTable(std::vector<AssetEntry> entries) : files(std::move(entries)) {
    std::size_t n = 1;
    while (n < files.size() * 2) n <<= 1;
    // Tries seeds from 0 until no two paths share a slot, so a lookup needs to look at one slot
    // only. Paths must be distinct: equal ones would collide under every seed and the search would
    // not end.
    for (std::uint64_t seed = 0;; ++seed) {
      // -1 marks a free slot. Without files there are no slots, and seed 0 is accepted at once.
      slots.assign(files.empty() ? 0 : n, -1);
      bool ok = true;
      for (std::size_t i = 0; i < files.size() && ok; ++i) {
        auto& s = slots[asset_path_hash(seed, files[i].path) & (n - 1)];
        // A slot already taken makes this seed fail; the loop stops and the next seed starts with
        // cleared slots.
        ok = s < 0;
        s = static_cast<std::int32_t>(i);
      }
      if (ok) {
        data.files = files;
        data.file_index = {seed, slots};
        return;
      }
    }
  }
};

TEST(ServeAppPage, BrokenStreamsFallThroughAndNothingLeftIs500) {
  const AssetTable fixture = fixture_assets();
  std::span<const std::uint8_t> good;
  std::size_t good_size = 0;
  // Borrows the stored bytes of a real page, so the damaged versions below differ from a valid
  // stream by a single byte.
  for (const AssetEntry& e : fixture.iter_assets()) {
    if (e.path == "/plain.html") {
      good = e.stored;
      good_size = e.size;
    }
  }
  ASSERT_FALSE(good.empty());
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing(good.begin(), good.end());
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xde, 0xad, 0xbe, 0xef};

  // One byte missing, one byte too many, and bytes that are no stream at all. Only "/x.html" is
  // intact, and it is also the next form tried for "/x".
  HandTable t({{"/x", truncated, good_size},
               {"/x.html", good, good_size},
               {"/y", trailing, good_size},
               {"/z", garbage, 4}});
  const AssetTable table(t.data);
  EXPECT_FALSE(table.get_asset("/x"));
  EXPECT_FALSE(table.get_asset("/y"));
  EXPECT_FALSE(table.get_asset("/z"));
  ASSERT_TRUE(table.get_asset("/x.html"));

  const services::AppResponse r = services::serve_app_page(table, kCsp, "/x");
  EXPECT_EQ(r.status, 200);
  // The damaged "/x" does not end the search; the page under "/x.html" is served in its place.
  EXPECT_EQ(r.body, *table.get_asset("/x.html"));
  // No form of /z exists and there is no start page.
  EXPECT_EQ(services::serve_app_page(table, kCsp, "/z").status, 500);

  // With no files there are no slots either, so the lookup has to give up before it masks an
  // index.
  HandTable empty({});
  EXPECT_FALSE(AssetTable(empty.data).get_asset("/index.html"));
  EXPECT_EQ(services::serve_app_page(AssetTable(empty.data), kCsp, "/").status, 500);
}

}  // namespace
}  // namespace qm::config
