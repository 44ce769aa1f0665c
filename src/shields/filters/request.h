#pragma once

// A request as the filter engine checks it: parsed once, so that every filter compares against
// the same lower-cased URL, hosts and party. The texts live in one buffer of the request.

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
// The type's bit in a mask of types.
constexpr std::uint16_t type_bit(RequestType type) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(type));
}

// The type named by an option or a check's "type" text, aliases included; none when unknown.
std::optional<RequestType> request_type_from_name(std::string_view name);

enum class Method : std::uint8_t { Get, Post, Put, Delete, Head, Options, Patch, Connect, Other };

class Request {
 public:
  // Parses `url` (an absolute http(s), ws(s) URL) and `source_url` (may be empty). Unknown type
  // names count as "other", unknown methods as Method::Other. None when `url` is not such a URL.
  static std::optional<Request> make(std::string_view url, std::string_view source_url,
                                     std::string_view type, std::string_view method = "GET");

  std::string_view url() const { return std::string_view(text_).substr(0, url_size_); }
  // The same, ASCII lower-cased.
  std::string_view url_lower() const {
    return std::string_view(text_).substr(lower_begin_, url_size_);
  }
  // The hostname (lower-case) and its place inside `url()`.
  std::string_view host() const { return url().substr(host_begin_, host_end_ - host_begin_); }
  std::size_t host_begin() const { return host_begin_; }
  std::size_t host_end() const { return host_end_; }
  // Serialized URL of the page or frame that makes the request; "" unknown or not http(s)/ws(s).
  std::string_view source_url() const {
    return std::string_view(text_).substr(source_begin_, source_size_);
  }
  // Hostname of that page or frame; "" unknown.
  std::string_view source_host() const {
    return std::string_view(text_).substr(source_host_begin_, source_host_size_);
  }
  bool third_party() const { return third_party_; }  // registrable domains of the hosts differ
  RequestType type() const { return type_; }
  Method method() const { return method_; }

 private:
  Request() = default;

  std::string text_;  // url, its lower case when it differs, source URL, source host
  std::uint32_t url_size_ = 0;
  std::uint32_t lower_begin_ = 0;
  std::uint32_t host_begin_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t source_begin_ = 0;
  std::uint32_t source_size_ = 0;
  std::uint32_t source_host_begin_ = 0;
  std::uint32_t source_host_size_ = 0;
  bool third_party_ = false;
  RequestType type_ = RequestType::Other;
  Method method_ = Method::Get;
};

// Where the registrable domain of a hostname (the public suffix and one label before it) begins
// in it; 0 when it has none (an IP address, a suffix alone). Answers from a small cache of each
// thread.
std::size_t registrable_domain_start(std::string_view host);

}  // namespace qm::shields::filters
