/*
 * Checks the local transport's text helpers on literal input: form decoding, request heads,
 * chunked bodies, answer bytes, the host's own URLs and the Host and Origin check. The tests open
 * no connection; each hands a string or a few values to a function and compares the result. Most
 * are tables whose loop prints the failing row's input. What parse_request_head returns is also
 * what header_value and host_and_origin_allowed work on, so a change to the parsed head reaches
 * the access check in the last test.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "local/transport/chunked.h"
#include "local/transport/form_decode.h"
#include "local/transport/local_request.h"
#include "local/transport/local_urls.h"
#include "local/transport/request_handler.h"
#include "local/transport/response_writer.h"
#include "util/url.h"

namespace qm::local {
namespace {

TEST(FormDecode, PlusEscapesAndWhatStays) {
  // A percent sign without two hex digits after it stays, and reading goes on at the very next
  // character: in "%%41" the first % is kept and "%41" then becomes A.
  const std::pair<std::string, std::string> rows[] = {
      {"a+b", "a b"},   {"%41%62", "Ab"},        {"%e2%82%AC", "\xe2\x82\xac"},
      {"100%", "100%"}, {"%zz1", "%zz1"},        {"%4", "%4"},
      {"%%41", "%A"},   {"%ff", "\xef\xbf\xbd"},  // not UTF-8: U+FFFD
      {"", ""},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(form_decode(in), want) << in;
}

TEST(RequestHead, LineQueryAndHeaders) {
  const LocalRequest r = parse_request_head(
      "GET /wopi/files/a%20b?x=1&&y&x=2&z=%zz+q HTTP/1.1\r\n"
      "Host:  127.0.0.1:9 \r\n"
      "no colon here\r\n"
      "X-Two: first\r\n"
      "x-two: second\r\n"
      "Empty:\r\n\r\n",
      "body");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/wopi/files/a%20b") << "the path stays undecoded";
  // In the query the last of two equal names wins, so x is 2. The empty piece between && is
  // dropped, y without an equals sign gets an empty value, and "%zz+q" keeps its bad escape while
  // the plus becomes a space.
  EXPECT_EQ(r.query, (std::map<std::string, std::string>{{"x", "2"}, {"y", ""}, {"z", "%zz q"}}));
  // Five lines follow the request line; the one without a colon is dropped, and both spellings of
  // X-Two are kept as entries of their own.
  ASSERT_EQ(r.headers.size(), 4u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Host", "127.0.0.1:9"}));
  // Lookup ignores case and takes the first match, the opposite of the query, where the last one
  // wins.
  EXPECT_EQ(header_value(r, "X-TWO"), std::optional<std::string>("first"));
  // A header sent with no value is found and empty; only an absent one gives nullopt.
  EXPECT_EQ(header_value(r, "empty"), std::optional<std::string>(""));
  EXPECT_EQ(header_value(r, "Missing"), std::nullopt);
  EXPECT_EQ(r.rest, "body");

  // Odd request lines still give a method and a path: a missing target becomes "/", words after
  // the second are ignored, a bare "?" is cut off, and a byte that is not UTF-8 turns into U+FFFD.
  struct Line {
    std::string head, method, path;
  } lines[] = {
      {"BREW\r\n\r\n", "BREW", "/"},
      {"GET /a b c\r\n\r\n", "GET", "/a"},
      {"POST /x?\r\n\r\n", "POST", "/x"},
      {"G\xff /\xff\r\n\r\n", "G\xef\xbf\xbd", "/\xef\xbf\xbd"},
  };
  for (const Line& l : lines) {
    const LocalRequest got = parse_request_head(l.head, {});
    EXPECT_EQ(got.method, l.method) << l.head;
    EXPECT_EQ(got.path, l.path) << l.head;
  }
}

TEST(Chunked, SizesExtensionsAndErrors) {
  using State = ChunkedBody::State;
  // Sizes are hexadecimal: 1A is 1 * 16 + 10 = 26, the length of this data.
  const std::string a26(26, 'a');
  struct Row {
    std::string in;
    State state;
    // Filled only when the state is complete: "5\r\nabc" gives no partial data.
    std::string body;
  } rows[] = {
      {"1A;name=value\r\n" + a26 + "\r\n0\r\n", State::complete, a26},
      {"3\r\nabcXY+2 \r\nde??0\r\n", State::complete, "abcde"},  // the 2 bytes after data unread
      {"0\r\n", State::complete, ""},
      {"0", State::needs_more, ""},
      {"5\r\nabc", State::needs_more, ""},
      {"3\r\nabc\r", State::needs_more, ""},
      {"3\r\nabc\r\n", State::needs_more, ""},
      {"zz\r\n", State::bad_chunk, ""},
      {"\r\n", State::bad_chunk, ""},
      {"+\r\n", State::bad_chunk, ""},
      {"-1\r\n", State::bad_chunk, ""},
      {"10000000000000000\r\n", State::bad_chunk, ""},  // past 64 bits
      {"ffffffffffffffff\r\nab", State::needs_more, ""},
  };
  for (const Row& r : rows) {
    // The row with sixteen f digits holds the largest 64-bit size. Adding the 2 bytes after the
    // data would wrap to 1, which the two bytes present would satisfy, so the length check must
    // not overflow.
    const ChunkedBody got = parse_chunked(r.in);
    EXPECT_EQ(got.state, r.state) << r.in;
    EXPECT_EQ(got.body, r.body) << r.in;
  }
}

TEST(Answers, HeadBytesAndReasons) {
  // The fixed headers come first in this order, the caller's own after Connection, and
  // Content-Length counts the body's bytes, 3 for "<p>".
  EXPECT_EQ(
      response_bytes(200, "text/html", {{"Content-Security-Policy", "default-src 'none'"}}, "<p>"),
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
      "Content-Security-Policy: default-src 'none'\r\n\r\n<p>");
  EXPECT_EQ(
      response_bytes(204, "text/plain", {}, ""),
      "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  // 201 and 101 are here to pin the fallback: both get "OK".
  const std::pair<int, std::string> reasons[] = {
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {409, "Conflict"},
      {413, "Payload Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {201, "OK"},
      {101, "OK"},
  };
  for (const auto& [code, reason] : reasons) EXPECT_EQ(reason_phrase(code), reason) << code;
}

TEST(LocalUrls, OnlyTheHostsOwnAddress) {
  EXPECT_EQ(local_doc_url(4711), "http://127.0.0.1:4711/desktop/doc");
  // Scheme, address, port and the absence of user or password decide; path, query and fragment do
  // not. The name localhost is refused, only the numeric address counts.
  const std::pair<std::string, bool> rows[] = {
      {"http://127.0.0.1:4711/desktop/doc", true},
      {"http://127.0.0.1:4711/anything?x#y", true},
      {"http://localhost:4711/desktop/doc", false},
      {"http://127.0.0.1/desktop/doc", false},
      {"http://127.0.0.1:4712/desktop/doc", false},
      {"https://127.0.0.1:4711/desktop/doc", false},
      {"http://me@127.0.0.1:4711/desktop/doc", false},
      {"http://:pw@127.0.0.1:4711/desktop/doc", false},
      {"http://127.0.0.01:4711/", true},  // the parser's form of the same address
  };
  for (const auto& [text, want] : rows) {
    const auto url = util::Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(is_local_server_url(*url, 4711), want) << text;
    // Port 0 stands for no running host, so it must match none of these URLs.
    EXPECT_FALSE(is_local_server_url(*url, 0)) << "no host: " << text;
  }
  const auto hex = random_hex(16);
  ASSERT_TRUE(hex);
  // The argument counts bytes, and each byte gives two digits: 16 make 32.
  EXPECT_EQ(hex->size(), 32u);
  EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*hex, *random_hex(16));
}

// A page of another site reaches the host through a name it rebinds to 127.0.0.1, or posts to it
// from its own origin: neither names the host as its own pages do.
TEST(HostChecks, HostAndOriginTable) {
  // The host's port is 4711 in all rows. A missing Origin is fine, but one that is sent must match
  // in scheme, address and port, and "null" does not. Port 18000 passes as Host on the /wopi/ path
  // and is refused on /desktop/doc.
  struct Row {
    std::string head;
    bool allowed;
  } rows[] = {
      {"GET /desktop/doc HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n\r\n", true},
      {"GET /x HTTP/1.1\r\nhost: 127.0.0.1:4711\r\nOrigin: http://127.0.0.1:4711\r\n\r\n", true},
      {"GET /x HTTP/1.1\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nHost: evil.example:4711\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nHost: localhost:4711\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nOrigin: null\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nOrigin: https://evil.example\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nOrigin: http://127.0.0.1:4712\r\n\r\n", false},
      {"GET /wopi/files/a HTTP/1.1\r\nHost: 127.0.0.1:18000\r\n\r\n", true},
      {"GET /desktop/doc HTTP/1.1\r\nHost: 127.0.0.1:18000\r\n\r\n", false},
      // The first Host counts, as for every header.
      {"GET /x HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:4711\r\n\r\n", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(host_and_origin_allowed(parse_request_head(r.head, {}), 4711), r.allowed) << r.head;
}

}  // namespace
}  // namespace qm::local
