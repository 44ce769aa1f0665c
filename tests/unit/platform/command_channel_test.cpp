/*
 * Follows a command from a web page to the app's handler and back: who may call, what the handler
 * is told, how the body arrives and how the answer returns. The FakeChannel tests run on the fake
 * platform, whose handler stores each call in `seen`; a call that is missing there was turned away
 * before the handler. An answer travels through a Reply, which delivers one result however many
 * copies or threads use it. The byte-string tests at the end check the decoder against an encoder
 * written here.
 */
#include "platform/command_channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace qm::platform {
namespace {

TEST(Reply, FirstAnswerWinsAndCopiesShareIt) {
  std::vector<std::pair<bool, std::string>> got;
  Reply a([&](bool ok, std::string text) { got.emplace_back(ok, text); });
  // Both share one answer: b rejects first, so a's later calls are ignored and a counts as
  // answered too.
  Reply b = a;
  b.reject("forbidden");
  a.resolve("1");
  a.reject("late");
  EXPECT_TRUE(a.answered());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(false, std::string("forbidden")));
}

TEST(Reply, DroppedUnansweredRejectsWithNoAnswer) {
  std::vector<std::pair<bool, std::string>> got;
  {
    // The block ends the only copy unanswered, and that alone must reject the call, so a page is
    // not left waiting.
    Reply r([&](bool ok, std::string text) { got.emplace_back(ok, text); });
  }
  {
    Reply r([&](bool ok, std::string text) { got.emplace_back(ok, text); });
    Reply copy = r;
    // Set through one copy, yet it holds for the shared reply. Two copies end here but add a
    // single entry to `got`.
    copy.reject_unanswered_with("ended");
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(false, std::string("no answer")));
  EXPECT_EQ(got[1], std::make_pair(false, std::string("ended")));
}

TEST(Reply, OnlyOneOfManyThreadsAnswers) {
  // Atomic so that the count would still be right if more than one thread got its answer through.
  std::atomic<int> calls{0};
  Reply r([&](bool, std::string) { ++calls; });
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([r, i] { r.resolve(std::to_string(i)); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls.load(), 1);
}

TEST(UrlOrigin, Table) {
  // Scheme and host are lowered, and user info, path and a default port (443 for https, 80 for
  // http) are dropped. URLs with no host, a scheme without an origin of its own or a malformed
  // port give nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"qmapp://localhost/index.html", "qmapp://localhost"},
      {"QMAPP://LocalHost/x?y#z", "qmapp://localhost"},
      {"https://localhost:443/next/home", "https://localhost"},
      {"https://localhost:8443/", "https://localhost:8443"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"https://user:pw@example.com/a", "https://example.com"},
      {"https://[::1]:9000/", "https://[::1]:9000"},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"blob://localhost/uuid", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"https://host:12x/", std::nullopt},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(url_origin(url), want);
  }
  EXPECT_TRUE(same_origin("https://localhost/a", "https://LOCALHOST:443/b"));
  EXPECT_FALSE(same_origin("https://localhost/a", "http://localhost/a"));
  // Two URLs without an origin never match, even when their text is the same; otherwise blank
  // pages would pass as one another.
  EXPECT_FALSE(same_origin("about:blank", "about:blank"));
}

class FakeChannel : public ::testing::Test {
 protected:
  fake::Platform p;
  std::vector<PageCall> seen;
  fake::WebView* view = nullptr;

  void SetUp() override {
    // Answers inside the call, so a test can read the result straight after invoke().
    p.web.set_command_handler([this](PageCall call, Reply reply) {
      seen.push_back(call);
      if (call.command == "refuse")
        reply.reject("forbidden");
      else
        reply.resolve("{\"ok\":1}");
    });
    auto* w = p.windows.create_window({.label = "main", .title = "Quillmark"});
    // A fatal failure in SetUp skips the test body, so the null pointer is not used.
    ASSERT_NE(w, nullptr);
    w->add_web_view({.label = "main", .url = "https://localhost/next/home"});
    view = p.windows.fake_view("main");
  }
};

TEST_F(FakeChannel, PageCallCarriesRecordedIdentityAndAnswers) {
  auto ok = view->invoke("desktop_info", "{}");
  auto refused = view->invoke("refuse", "{}");
  EXPECT_TRUE(ok->answered && ok->ok);
  EXPECT_EQ(ok->text, "{\"ok\":1}");
  EXPECT_TRUE(refused->answered && !refused->ok);
  EXPECT_EQ(refused->text, "forbidden");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].web_view_label, "main");
  EXPECT_EQ(seen[0].window_label, "main");
  EXPECT_EQ(seen[0].page_url, "https://localhost/next/home");
}

TEST_F(FakeChannel, MismatchedOriginNeverReachesTheHandler) {
  // The last argument is the origin the message claims to come from. It differs from that of the
  // view's page, so the call is rejected.
  auto r = view->invoke("desktop_info", "{}", std::string("https://evil.example"));
  EXPECT_TRUE(r->answered);
  EXPECT_FALSE(r->ok);
  EXPECT_TRUE(seen.empty());
}

TEST_F(FakeChannel, RawBodyKeepsBytesAndHeaders) {
  std::string body(3 * 1024 * 1024, '\0');
  // 31 is odd, so the product runs through all 256 byte values, zero included, and a body cut at a
  // zero byte or treated as text would show.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
  view->invoke_raw("doc_cache", body, {{"x-doc-handle", "h1"}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].raw);
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].headers, (Headers{{"x-doc-handle", "h1"}}));
}

// A body that says it is shorter than it is, or fails halfway.
struct PlayedBody final : BodyStream {
  std::string bytes;
  std::size_t at = 0;
  // What declared_length() reports; it may be absent or untrue.
  std::optional<std::uint64_t> said;
  bool fail_midway = false;
  util::Result<std::size_t> read(std::span<char> room) override {
    // The first read succeeds, so the failure comes after some bytes have been handed on.
    if (fail_midway && at > 0) return util::fail("connection lost");
    // Gives at most 70000 bytes a time, so the 3 MiB body takes at least 45 reads, and returns 0
    // once everything has been given.
    const std::size_t n = std::min({room.size(), bytes.size() - at, std::size_t{70000}});
    std::copy_n(bytes.data() + at, n, room.data());
    at += n;
    return n;
  }
  std::optional<std::uint64_t> declared_length() const override { return said; }
};

TEST_F(FakeChannel, AStreamedBodyArrivesUnreadAndIsReadWholeUpToTheLimit) {
  std::string body(3 * 1024 * 1024 + 5, '\0');
  // i * 31 alone repeats every 256 bytes. The added term changes every 65536 bytes, so large
  // pieces that are swapped or repeated are noticed as well.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + (i >> 16));
  view->invoke_streamed("doc_write_back", body, {{"x-doc-version", "3"}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].raw);
  EXPECT_TRUE(seen[0].body.empty());
  ASSERT_TRUE(seen[0].body_stream);
  auto read = read_body_stream(*seen[0].body_stream);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->end()), body);

  const std::vector<std::uint8_t> want(body.begin(), body.end());
  struct Case {
    const char* what;
    std::optional<std::uint64_t> said;
    bool fail_midway;
    // The limit applies to the bytes read, not to the declared length: a body of exactly `max`
    // passes, one byte more is "too large", and a body that declares 10 is refused just the same.
    std::size_t max;
    const char* error;  // nullptr: the whole body
  } cases[] = {
      {"declared", body.size(), false, body.size(), nullptr},
      {"declared short", 10, false, kMaxRawBody, nullptr},
      {"undeclared", std::nullopt, false, kMaxRawBody, nullptr},
      {"one byte over", body.size(), false, body.size() - 1, "too large"},
      {"over, declared short", 10, false, body.size() - 1, "too large"},
      {"failing", body.size(), true, kMaxRawBody, "connection lost"},
  };
  for (const Case& c : cases) {
    PlayedBody played;
    played.bytes = body;
    played.said = c.said;
    played.fail_midway = c.fail_midway;
    // Every piece is handed on as it is read, in order.
    std::vector<std::uint8_t> pieces;
    auto got = read_body_stream(played, c.max, [&](std::span<const std::uint8_t> piece) {
      pieces.insert(pieces.end(), piece.begin(), piece.end());
    });
    if (c.error) {
      EXPECT_FALSE(got) << c.what;
      if (!got) EXPECT_EQ(got.error(), c.error) << c.what;
    } else {
      EXPECT_TRUE(got && *got == want) << c.what;
      EXPECT_TRUE(pieces == want) << c.what;
    }
  }

  // Longer than any raw body: refused before it reaches the handler, as the bridge refuses it.
  auto refused = view->invoke_streamed("doc_write_back", std::string(kMaxRawBody + 1, 'x'), {});
  EXPECT_TRUE(refused->answered && !refused->ok);
  EXPECT_EQ(refused->text, "too large");
  // Still the one call from the start of the test.
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace qm::platform

namespace qm::platform {
namespace {

// Encodes as the page's TextDecoder("x-user-defined") does, then as UTF-8.
std::string encode_byte_string(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Bytes from 0x80 up map to U+F780 to U+F7FF, which take three bytes in UTF-8: 0xE9 becomes
      // U+F7E9, written EF 9F A9.
      unsigned cp = 0xF700 + b;
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

TEST(DecodeByteString, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Doubling puts 0x00 right after 0xFF, so a zero byte in the middle must not end the text, and a
  // three-byte sequence is followed by a plain one.
  all += all;
  EXPECT_EQ(decode_byte_string(encode_byte_string(all)), all);
  EXPECT_EQ(decode_byte_string(""), "");
}

TEST(DecodeByteString, RefusesOtherCharacters) {
  // In order: a character outside the range, a sequence cut short, U+F77F just below the first
  // allowed character, another foreign character, and a sequence whose last byte is no
  // continuation byte.
  for (const char* bad : {"\xC3\xA9", "\xEF\x9E", "\xEF\x9D\xBF", "\xE2\x82\xAC", "\xEF\x9E\x41"})
    EXPECT_FALSE(decode_byte_string(bad)) << bad;
}

}  // namespace
}  // namespace qm::platform
