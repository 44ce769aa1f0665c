#pragma once

// A request as the filter engine checks it: parsed once, so that every filter compares against
// the same lower-cased URL, hosts and party.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shields::filters {

// Request types of the filter syntax ("xhr" and "xmlhttprequest" name the same one).
enum class RequestType : std::uint8_t {
  Document,     // the top-level document of a tab
  Subdocument,  // a frame
  Stylesheet,
  Script,
  Image,
  Font,
  Object,
  Xhr,
  Ping,
  Media,
  Websocket,
  Other,
};
inline constexpr int kRequestTypeCount = 12;

// The type named by an option or a check's "type" text, aliases included; none when unknown.
std::optional<RequestType> request_type_from_name(std::string_view name);

enum class Method : std::uint8_t { Get, Post, Put, Delete, Head, Options, Patch, Connect, Other };

struct Request {
  std::string url;             // serialized URL
  std::string url_lower;       // the same, ASCII lower-cased
  std::size_t host_begin = 0;  // the hostname's place inside `url`
  std::size_t host_end = 0;
  std::string host;          // request hostname, lower-case
  std::string source_url;    // serialized URL of that page or frame; "" unknown
  std::string source_host;   // hostname of the page or frame that makes the request; "" unknown
  bool third_party = false;  // registrable domains of the two hosts differ
  RequestType type = RequestType::Other;
  Method method = Method::Get;

  // Parses `url` (an absolute http(s), ws(s) URL) and `source_url` (may be empty). Unknown type
  // names count as "other", unknown methods as Method::Other. None when `url` is not such a URL.
  static std::optional<Request> make(std::string_view url, std::string_view source_url,
                                     std::string_view type, std::string_view method = "GET");
};

// The registrable domain of a hostname (the public suffix and one label before it); the
// hostname itself when it has none (an IP address, a suffix alone).
std::string registrable_domain(std::string_view host);

}  // namespace qm::shields::filters
