#pragma once

// A request as the filter engine checks it: parsed once, so that every filter compares against
// the same lower-cased URL, hosts and party. The texts live in one buffer of the request.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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

// The texts of a request: inside the object up to a size most requests fit (no allocation for
// them), on the heap beyond it. Internal to Request.
class RequestText {
 public:
  static constexpr std::size_t kInline = 464;

  RequestText() = default;
  RequestText(const RequestText& other) {
    std::memcpy(resize(other.size_), other.data(), other.size_);
  }
  RequestText& operator=(const RequestText& other) {
    if (this != &other) std::memcpy(resize(other.size_), other.data(), other.size_);
    return *this;
  }
  RequestText(RequestText&& other) noexcept { take(other); }
  RequestText& operator=(RequestText&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~RequestText() = default;

  // Room for `size` bytes, their content unset.
  char* resize(std::size_t size) {
    heap_.reset();
    if (size > kInline) heap_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
    return heap_ ? heap_.get() : inline_.data();
  }
  const char* data() const { return heap_ ? heap_.get() : inline_.data(); }
  std::size_t size() const { return size_; }

 private:
  void take(RequestText& other) {
    size_ = other.size_;
    heap_ = std::move(other.heap_);
    if (!heap_) std::memcpy(inline_.data(), other.inline_.data(), size_);
    other.size_ = 0;
  }

  std::unique_ptr<char[]> heap_;
  std::size_t size_ = 0;
  std::array<char, kInline> inline_;
};

class Request {
 public:
  // Parses `url` (an absolute http(s), ws(s) URL) and `source_url` (may be empty). Unknown type
  // names count as "other", unknown methods as Method::Other. None when `url` is not such a URL.
  static std::optional<Request> make(std::string_view url, std::string_view source_url,
                                     std::string_view type, std::string_view method = "GET");

  std::string_view url() const { return {text_.data(), url_size_}; }
  // The same, ASCII lower-cased.
  std::string_view url_lower() const { return {text_.data() + lower_begin_, url_size_}; }
  // The hostname (lower-case) and its place inside `url()`.
  std::string_view host() const { return url().substr(host_begin_, host_end_ - host_begin_); }
  std::size_t host_begin() const { return host_begin_; }
  std::size_t host_end() const { return host_end_; }
  // Serialized URL of the page or frame that makes the request; "" unknown or not http(s)/ws(s).
  std::string_view source_url() const { return {text_.data() + source_begin_, source_size_}; }
  // Hostname of that page or frame; "" unknown.
  std::string_view source_host() const {
    return {text_.data() + source_host_begin_, source_host_size_};
  }
  bool third_party() const { return third_party_; }  // registrable domains of the hosts differ
  RequestType type() const { return type_; }
  Method method() const { return method_; }

 private:
  Request() = default;

  RequestText text_;  // url, its lower case when it differs, source URL, source host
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
