/*
 * Builds a repeatable list of parser inputs by drawing weighted random choices from fixed tables.
 * For each case the generator first picks a kind (relative with a base, another scheme, WebSocket
 * or HTTP), then glues together host, path, query and fragment as raw text, without parsing or
 * encoding it. All choices come from one random stream, so an added or removed draw changes the
 * cases after it, and figures taken before and after such an edit no longer compare.
 */
#include "url_corpus.h"

#include "seeded_random.h"

#include <array>
#include <string_view>

namespace qm::bench {

namespace {

// The sizes in these tables must match their entries. With too few entries the rest would be empty
// views, which pick could return.
constexpr std::array<std::string_view, 16> kSubdomains = {
    "www", "cdn",   "api",   "static", "img",  "m",      "login", "accounts",
    "ads", "track", "media", "news",   "shop", "assets", "video", "mail"};
constexpr std::array<std::string_view, 20> kNames = {
    "example",    "quillmark",     "newsdaily",   "videohub",    "shop-online",
    "cloudfront", "googleapis",    "akamaihd",    "doubleclick", "wikipedia",
    "github",     "stackexchange", "weather-now", "bank24",      "travelguide",
    "photoshare", "openmaps",      "fonts-cdn",   "analytics",   "sportsdesk"};
constexpr std::array<std::string_view, 12> kTlds = {"com", "org", "net",  "de",  "co.uk",  "io",
                                                    "jp",  "fr",  "info", "app", "com.br", "nl"};
// Hosts that need IDNA: Unicode labels and labels already in Punycode.
constexpr std::array<std::string_view, 10> kIdnHosts = {
    "b\xc3\xbc"
    "cher.example",
    "m\xc3\xbcnchen.de",
    "\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",
    "xn--mnchen-3ya.de",
    "caf\xc3\xa9.fr",
    "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84",
    "xn--fsqu00a.xn--zckzah",
    "stra\xc3\x9f"
    "e.example",
    "\xce\xb5\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1.gr",
    "sm\xc3\xb8rrebr\xc3\xb8"
    "d.dk"};
// The brackets are part of the text because a port may follow. Some entries spell one address in
// two ways, such as [::1] and [0:0:0:0:0:0:0:1], which must serialize alike.
constexpr std::array<std::string_view, 8> kIpv6Hosts = {"[2001:db8::1]",
                                                        "[::1]",
                                                        "[fe80::1ff:fe23:4567:890a]",
                                                        "[2001:DB8:0:0:8:800:200C:417A]",
                                                        "[::ffff:192.0.2.128]",
                                                        "[2606:4700::6810:85e5]",
                                                        "[0:0:0:0:0:0:0:1]",
                                                        "[2a00:1450:4001:82b::200e]"};
constexpr std::array<std::string_view, 24> kWords = {
    "news",   "article", "2024",    "assets", "js",     "css",     "img",      "products",
    "search", "user",    "profile", "watch",  "static", "v1",      "v2",       "api",
    "en-US",  "docs",    "blog",    "media",  "thumbs", "release", "category", "checkout"};
constexpr std::array<std::string_view, 14> kFiles = {
    "index.html",     "app.3f2a9c.js", "style.min.css", "logo.png",
    "photo_1024.jpg", "font.woff2",    "data.json",     "favicon.ico",
    "player.mp4",     "pixel.gif",     "report.pdf",    "manifest.webmanifest",
    "sw.js",          "beacon"};
constexpr std::array<std::string_view, 18> kKeys = {
    "q",        "id",       "page", "utm_source", "utm_medium", "utm_campaign",
    "gclid",    "fbclid",   "ref",  "lang",       "v",          "session",
    "redirect", "callback", "sort", "format",     "t",          "token"};
// Already escaped where needed and free of '&' and '#', so each stays a single value when pasted
// into a query.
constexpr std::array<std::string_view, 16> kValues = {
    "desktop+notes", "en",           "2",         "newsletter", "cpc",
    "spring_sale",   "Cj0KCQjw%2Bx", "true",      "json",       "https%3A%2F%2Fexample.com%2Fnext",
    "price_desc",    "caf%C3%A9",    "a%20b%20c", "1700000000", "jQuery3710_1",
    "%E2%9C%93"};
// Path and query text that must be percent-encoded by the parser.
constexpr std::array<std::string_view, 10> kRawText = {
    "my file.pdf", "na\xc3\xafve", "\"quoted\"", "a<b>c", "\xe6\x97\xa5\xe6\x9c\xac",
    "50%",         "x|y",          "{id}",       "it's",  "caf\xc3\xa9 cr\xc3\xa8me"};
constexpr std::array<std::string_view, 10> kFragments = {
    "top", "section-2", "comments", "!/inbox", "page=3", "L120-L134", "", "%20x", "t=42", "main"};
constexpr std::array<std::string_view, 12> kRelative = {"../notes",
                                                        "?page=3",
                                                        "#top",
                                                        "/next/home",
                                                        "img/logo.png",
                                                        "./a/b/../c.js",
                                                        "//cdn.example.com/x.js",
                                                        "../../up/two.html",
                                                        "search?q=a+b",
                                                        "/api/v2/items?limit=50&offset=100",
                                                        "..",
                                                        "c%20d/e"};
// Used whole and without a base. Many have no host at all, so they reach the parser's handling of
// opaque paths.
constexpr std::array<std::string_view, 10> kOtherSchemes = {
    "mailto:someone@example.com?subject=Hello%20there",
    "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
    "blob:https://www.example.com/6f1d4b2e-1c3a-4b5d-9e8f-0a1b2c3d4e5f",
    "about:blank",
    "javascript:void(0)",
    "file:///home/user/Documents/report.docx",
    "qmapp://localhost/browser/settings.html",
    "tel:+1-555-0100",
    "file:///C:/Users/me/Desktop/notes.txt",
    "urn:isbn:0451450523"};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // The limits are cumulative: 16% relative, 4% other schemes, 3% WebSocket and the remaining 77%
  // HTTP or HTTPS. Of 10000 cases, about 1600 carry a base.
  UrlCase next() {
    unsigned kind = random_.range(1, 100);
    // A braced list is evaluated left to right, so the reference takes its draws before the base
    // does.
    if (kind <= 16) return {relative(), base()};
    if (kind <= 20) return {std::string(random_.pick(kOtherSchemes)), {}};
    if (kind <= 23)
      return {std::string(random_.percent(50) ? "wss://" : "ws://") + host() + path(), {}};
    std::string url = random_.percent(85) ? "https://" : "http://";
    // Replaces the scheme chosen above, so the parser has to lower its case.
    if (random_.percent(3)) url = random_.percent(50) ? "HTTPS://" : "Http://";
    if (random_.percent(2)) url += "user:secret@";
    url += host();
    if (random_.percent(6)) url += ":" + std::to_string(random_.range(1, 65535));
    url += path();
    if (random_.percent(55)) url += query();
    if (random_.percent(10)) url += "#" + std::string(random_.pick(kFragments));
    // Surrounding spaces, which a URL parser strips before it reads the scheme.
    if (random_.percent(1)) url = "  " + url + " ";
    return {url, {}};
  }

 private:
  std::string domain() {
    std::string host;
    if (random_.percent(70)) host = std::string(random_.pick(kSubdomains)) + ".";
    host += random_.pick(kNames);
    host += ".";
    host += random_.pick(kTlds);
    return host;
  }

  // Shares: 4% international names, 3% IPv4, 2% IPv6, 3% mixed-case domains and 88% plain domains.
  std::string host() {
    unsigned kind = random_.range(1, 100);
    if (kind <= 4) return std::string(random_.pick(kIdnHosts));
    if (kind <= 7) {
      return std::to_string(random_.range(1, 223)) + "." + std::to_string(random_.range(0, 255)) +
             "." + std::to_string(random_.range(0, 255)) + "." +
             std::to_string(random_.range(1, 254));
    }
    if (kind <= 9) return std::string(random_.pick(kIpv6Hosts));
    std::string host = domain();
    if (kind <= 12) {
      for (char& c : host) {
        // The draw comes first in the test, so even dots and digits use one and a longer host
        // moves the stream further. Subtracting 32 turns 'a' (97) into 'A' (65).
        if (random_.percent(40) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
    }
    return host;
  }

  std::string segment() {
    unsigned kind = random_.range(1, 100);
    if (kind <= 60) return std::string(random_.pick(kWords));
    if (kind <= 75) return std::to_string(random_.next() % 10000000);
    if (kind <= 85) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string id;
      // The length, 8 to 32 digits, is drawn once, before the loop.
      for (unsigned i = random_.range(8, 32); i > 0; --i) id.push_back(kHex[random_.next() % 16]);
      return id;
    }
    // No entry holds '/', '?' or '#', so the text stays within one segment.
    if (kind <= 90) return std::string(random_.pick(kRawText));
    // Dot segments make the parser shorten the path: /news/../js becomes /js.
    if (kind <= 95) return random_.percent(50) ? ".." : ".";
    return "%7E" + std::string(random_.pick(kWords));
  }

  // Never returns an empty string, so a query or fragment added by the caller always follows a
  // path. The extra slash can also come after a file name, as in /news/logo.png/.
  std::string path() {
    std::string path;
    for (unsigned n = random_.range(0, 5); n > 0; --n) path += "/" + segment();
    if (random_.percent(60)) path += "/" + std::string(random_.pick(kFiles));
    if (path.empty() || random_.percent(10)) path += "/";
    return path;
  }

  std::string query() {
    std::string query = "?";
    for (unsigned n = random_.range(1, 6); n > 0; --n) {
      // Size 1 means just the "?" is there, so the first pair gets no "&". Keys may repeat within
      // one query.
      if (query.size() > 1) query += "&";
      query += random_.pick(kKeys);
      query += "=";
      query += random_.percent(8) ? random_.pick(kRawText) : random_.pick(kValues);
    }
    return query;
  }

  // Half are fixed references, 30% start at the root, 10% are relative to the base's directory and
  // 10% name a new host.
  std::string relative() {
    unsigned kind = random_.range(1, 100);
    if (kind <= 50) return std::string(random_.pick(kRelative));
    if (kind <= 80) return path() + (random_.percent(40) ? query() : std::string());
    if (kind <= 90) return segment() + "/" + std::string(random_.pick(kFiles));
    return "//" + host() + path();
  }

  // Uses domain() rather than host(), so bases have plain lower-case names and the unusual hosts
  // stay in the input.
  std::string base() {
    std::string base = random_.percent(90) ? "https://" : "http://";
    return base + domain() + path() + (random_.percent(30) ? query() : std::string());
  }

  Random random_;
};

}  // namespace

// One generator serves the whole run, so with the same seed a smaller corpus is the beginning of a
// larger one.
std::vector<UrlCase> make_url_corpus(std::size_t count, std::uint64_t seed) {
  Generator generator(seed);
  std::vector<UrlCase> corpus;
  corpus.reserve(count);
  for (std::size_t i = 0; i < count; ++i) corpus.push_back(generator.next());
  return corpus;
}

}  // namespace qm::bench
