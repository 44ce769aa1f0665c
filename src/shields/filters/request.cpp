#include "shields/filters/request.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "shields/filters/ascii_words.h"
#include "shields/filters/serialized_url.h"
#include "util/byte_set.h"
#include "util/text.h"
#include "util/url.h"

namespace qm::shields::filters {
namespace {

struct PslFree {
  void operator()(psl_ctx_t* ctx) const { psl_free(ctx); }
};

// The system's current list when it has one, else the library's own copy (never freed).
const psl_ctx_t* psl() {
  static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

bool is_ip_literal(std::string_view host) {
  if (host.empty() || host.front() == '[') return true;
  for (char c : host) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

// The names web views report most often come first.
constexpr std::array<std::pair<std::string_view, RequestType>, 18> kTypeNames{{
    {"image", RequestType::Image},
    {"script", RequestType::Script},
    {"xmlhttprequest", RequestType::Xhr},
    {"stylesheet", RequestType::Stylesheet},
    {"subdocument", RequestType::Subdocument},
    {"font", RequestType::Font},
    {"media", RequestType::Media},
    {"ping", RequestType::Ping},
    {"document", RequestType::Document},
    {"other", RequestType::Other},
    {"websocket", RequestType::Websocket},
    {"object", RequestType::Object},
    {"doc", RequestType::Document},
    {"main_frame", RequestType::Document},
    {"frame", RequestType::Subdocument},
    {"sub_frame", RequestType::Subdocument},
    {"css", RequestType::Stylesheet},
    {"xhr", RequestType::Xhr},
}};

// The exact spelling first: callers nearly always pass the usual one.
template <typename T, std::size_t N>
std::optional<T> find_name(const std::array<std::pair<std::string_view, T>, N>& names,
                           std::string_view name) {
  for (const auto& [text, value] : names) {
    if (text.size() == name.size() && text[0] == name[0] && text == name) return value;
  }
  for (const auto& [text, value] : names) {
    if (text.size() == name.size() && util::ascii_iequals(text, name)) return value;
  }
  return std::nullopt;
}

Method method_from_name(std::string_view name) {
  if (name == "GET") return Method::Get;
  static constexpr std::array<std::pair<std::string_view, Method>, 8> kMethods{{
      {"get", Method::Get},
      {"post", Method::Post},
      {"put", Method::Put},
      {"delete", Method::Delete},
      {"head", Method::Head},
      {"options", Method::Options},
      {"patch", Method::Patch},
      {"connect", Method::Connect},
  }};
  return find_name(kMethods, name).value_or(Method::Other);
}

bool is_network_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

}  // namespace

std::optional<RequestType> request_type_from_name(std::string_view name) {
  // Every check names its type: the usual spellings are told apart by their size and first
  // letter, without a walk through the names.
  static constexpr auto kByShape = [] {
    std::array<std::int8_t, 16 * 32> places{};
    places.fill(-1);
    for (std::size_t n = 0; n < kTypeNames.size(); ++n) {
      const std::string_view text = kTypeNames[n].first;
      places[(text.size() % 16) * 32 + static_cast<unsigned char>(text[0]) % 32] =
          static_cast<std::int8_t>(n);
    }
    return places;
  }();
  if (!name.empty()) {
    const std::int8_t n =
        kByShape[(name.size() % 16) * 32 + static_cast<unsigned char>(name[0]) % 32];
    if (n >= 0 && kTypeNames[static_cast<std::size_t>(n)].first == name) {
      return kTypeNames[static_cast<std::size_t>(n)].second;
    }
  }
  return find_name(kTypeNames, name);
}

std::size_t registrable_domain_start(std::string_view host) {
  // A page's requests go to a few dozen hosts again and again; libpsl takes far longer than the
  // rest of a request, so every thread keeps its last answers: two slots for each hash, the
  // older one giving way. Room for the thousand or so hosts of many pages, on the heap: only
  // the threads that check have it.
  struct Slot {
    std::string host;
    std::size_t start = 0;
    bool filled = false;
  };
  struct Set {
    std::array<Slot, 2> slots;
    std::uint8_t newer = 0;
  };
  using Sets = std::array<Set, 2048>;
  thread_local std::unique_ptr<Sets> sets;
  if (!sets) sets = std::make_unique<Sets>();
  Set& set = (*sets)[std::hash<std::string_view>{}(host) % sets->size()];
  for (std::uint8_t n = 0; n < 2; ++n) {
    if (set.slots[n].filled && set.slots[n].host == host) {
      set.newer = n;
      return set.slots[n].start;
    }
  }
  set.newer = set.newer == 0 ? 1 : 0;
  Slot& slot = set.slots[set.newer];
  slot.host.assign(host);
  slot.filled = true;
  slot.start = 0;
  if (!is_ip_literal(host)) {
    if (const char* domain = psl_registrable_domain(psl(), slot.host.c_str())) {
      slot.start = static_cast<std::size_t>(domain - slot.host.c_str());
    }
  }
  return slot.start;
}

namespace {

// The serialized form of a URL and where its hostname lies in it; none for what the parser
// refuses.
struct Serialized {
  std::string href;  // empty when `text` is already serialized
  HostSpan host;
  bool network = false;
  std::string hostname;  // only for URLs of other schemes
  // Of a page's URL: where the registrable domain begins in its hostname.
  std::size_t domain_start = 0;
};

// The serialized text of `text` and its hostname.
std::string_view href_of(const Serialized& s, std::string_view text) {
  return s.href.empty() ? text : std::string_view(s.href);
}
std::string_view hostname_of(const Serialized& s, std::string_view text) {
  return s.network ? href_of(s, text).substr(s.host.begin, s.host.end - s.host.begin)
                   : std::string_view(s.hostname);
}

std::optional<Serialized> serialize(std::string_view text) {
  Serialized out;
  if (auto span = serialized_network_url(text)) {
    out.host = *span;
    out.network = true;
    return out;
  }
  auto parsed = util::Url::parse(text);
  if (!parsed) return std::nullopt;
  out.href = parsed->href();
  out.network = is_network_scheme(parsed->scheme());
  const std::string hostname = parsed->hostname();
  if (!out.network) {
    out.hostname = hostname;
    return out;
  }
  // The serialized URL has no credentials here only when the input had none: find the host
  // after "://" and any "user:pass@".
  std::size_t begin = out.href.find("://") + 3;
  static constexpr util::ByteSet kAuthorityEnd("/?#");
  std::size_t authority_end = kAuthorityEnd.find_in(out.href, begin);
  std::string_view authority = std::string_view(out.href).substr(begin, authority_end - begin);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) begin += at + 1;
  out.host = {begin, begin + hostname.size()};
  return out;
}

// A page's requests come one after another with the same source: each thread keeps the last
// one's serialized form.
const Serialized* serialize_source(std::string_view text) {
  thread_local bool filled = false;
  thread_local std::string last_text;
  thread_local std::optional<Serialized> last;
  if (!filled || last_text != text) {
    last_text.assign(text);
    last = serialize(last_text);
    if (last) last->domain_start = registrable_domain_start(hostname_of(*last, last_text));
    filled = true;
  }
  return last ? &*last : nullptr;
}

// Eight bytes at a time: URLs are long.
bool has_upper(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (upper_case_bits(word) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') return true;
  }
  return false;
}

// `out` gets `text` lowered, eight bytes at a time.
void lower_into(char* out, std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    word = lowered_word(word);
    std::memcpy(out + i, &word, 8);
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

}  // namespace

std::optional<Request> Request::make(std::string_view url, std::string_view source_url,
                                     std::string_view type, std::string_view method) {
  auto target = serialize(url);
  if (!target || !target->network || target->host.begin == target->host.end) return std::nullopt;
  const Serialized* source = source_url.empty() ? nullptr : serialize_source(source_url);
  const std::string_view href = target->href.empty() ? url : std::string_view(target->href);
  const bool upper = has_upper(href);
  std::string_view source_href;
  std::string_view source_host;
  if (source) {
    source_href = source->network ? href_of(*source, source_url) : std::string_view();
    source_host = hostname_of(*source, source_url);
  }
  constexpr std::size_t kMax = UINT32_MAX / 4;
  if (href.size() > kMax || source_href.size() > kMax || source_host.size() > kMax) {
    return std::nullopt;
  }

  Request r;
  const std::size_t lower_size = upper ? href.size() : 0;
  char* out = r.text_.resize(href.size() + lower_size + source_href.size() + source_host.size());
  std::memcpy(out, href.data(), href.size());
  r.url_size_ = static_cast<std::uint32_t>(href.size());
  r.lower_begin_ = upper ? r.url_size_ : 0;
  if (upper) lower_into(out + href.size(), href);
  r.host_begin_ = static_cast<std::uint32_t>(target->host.begin);
  r.host_end_ = static_cast<std::uint32_t>(target->host.end);
  r.source_begin_ = static_cast<std::uint32_t>(href.size() + lower_size);
  r.source_size_ = static_cast<std::uint32_t>(source_href.size());
  std::copy(source_href.begin(), source_href.end(), out + r.source_begin_);
  r.source_host_begin_ = r.source_begin_ + r.source_size_;
  r.source_host_size_ = static_cast<std::uint32_t>(source_host.size());
  std::copy(source_host.begin(), source_host.end(), out + r.source_host_begin_);

  const std::string_view host = r.host();
  if (!source_host.empty() && source_host != host) {
    const std::string_view page_domain = source_host.substr(source->domain_start);
    // The host's registrable domain is an end of it that starts a label: where the page's is
    // none, the two differ without asking the suffix list.
    const std::size_t rest = host.size() - std::min(host.size(), page_domain.size());
    const bool may_share = host.ends_with(page_domain) && (rest == 0 || host[rest - 1] == '.');
    r.third_party_ = !may_share || host.substr(registrable_domain_start(host)) != page_domain;
  }
  r.type_ = request_type_from_name(type).value_or(RequestType::Other);
  r.method_ = method_from_name(method);
  return r;
}

}  // namespace qm::shields::filters
