#include "util/base64.h"

#include <gtest/gtest.h>

#include "util/crypto.h"

namespace qm::util {
namespace {

TEST(Base64, EncodesBothAlphabets) {
  struct Case {
    std::string_view bytes, standard, url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},
      {"\xff\xff\xfe", "///+", "___-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(as_bytes(c.bytes)), c.standard);
    EXPECT_EQ(base64url_encode(as_bytes(c.bytes)), c.url);
    auto standard = base64_decode(c.standard);
    auto url = base64url_decode(c.url);
    ASSERT_TRUE(standard && url) << c.standard;
    EXPECT_EQ(std::string(standard->begin(), standard->end()), c.bytes);
    EXPECT_EQ(std::string(url->begin(), url->end()), c.bytes);
  }
}

TEST(Base64, StandardDecodingIsStrict) {
  const char* refused[] = {
      "Zg",        // padding required
      "Zg=",       // incomplete padding
      "Z===",      // too much padding
      "====",      //
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Zg==Zm9v",  // padding inside
      "Zm9v\n",    // no whitespace
      " Zm9v",     //
      "Zm-v",      // URL-safe character
      "Zm_v",      //
      "Zm9\x80",   // not ASCII
  };
  for (const char* text : refused) EXPECT_FALSE(base64_decode(text)) << text;
}

TEST(Base64Url, DecodingIsStrictAndCanonical) {
  const char* refused[] = {
      "Zg==",  // padding
      "Zg=",   //
      "Zm8=",  //
      "Z",     // a dangling character
      "Zm9vY",
      "Zh",    // unused bits set: would decode to the same byte as "Zg"
      "Zm9",   // likewise for "Zm8"
      "+/8",   // standard alphabet
      "Zm 8",  //
      "Zm8\n",
  };
  for (const char* text : refused) EXPECT_FALSE(base64url_decode(text)) << text;
}

TEST(Base64, RoundTripsEveryLength) {
  for (std::size_t n = 0; n < 70; ++n) {
    auto bytes = random_bytes(n);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(base64_decode(base64_encode(*bytes)), bytes) << n;
    EXPECT_EQ(base64url_decode(base64url_encode(*bytes)), bytes) << n;
    EXPECT_EQ(base64url_encode(*bytes).size(), (n * 4 + 2) / 3) << n;
  }
}

}  // namespace
}  // namespace qm::util
