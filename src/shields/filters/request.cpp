#include "shields/filters/request.h"

#include <libpsl.h>

#include <array>
#include <memory>
#include <utility>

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

constexpr std::array<std::pair<std::string_view, RequestType>, 18> kTypeNames{{
    {"document", RequestType::Document},
    {"doc", RequestType::Document},
    {"main_frame", RequestType::Document},
    {"subdocument", RequestType::Subdocument},
    {"frame", RequestType::Subdocument},
    {"sub_frame", RequestType::Subdocument},
    {"stylesheet", RequestType::Stylesheet},
    {"css", RequestType::Stylesheet},
    {"script", RequestType::Script},
    {"image", RequestType::Image},
    {"font", RequestType::Font},
    {"object", RequestType::Object},
    {"xmlhttprequest", RequestType::Xhr},
    {"xhr", RequestType::Xhr},
    {"ping", RequestType::Ping},
    {"media", RequestType::Media},
    {"websocket", RequestType::Websocket},
    {"other", RequestType::Other},
}};

Method method_from_name(std::string_view name) {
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
  for (const auto& [text, method] : kMethods) {
    if (util::ascii_iequals(text, name)) return method;
  }
  return Method::Other;
}

bool is_network_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

}  // namespace

std::optional<RequestType> request_type_from_name(std::string_view name) {
  for (const auto& [text, type] : kTypeNames) {
    if (util::ascii_iequals(text, name)) return type;
  }
  return std::nullopt;
}

std::string registrable_domain(std::string_view host) {
  std::string text(host);
  if (is_ip_literal(text)) return text;
  const char* domain = psl_registrable_domain(psl(), text.c_str());
  return domain ? std::string(domain) : text;
}

std::optional<Request> Request::make(std::string_view url, std::string_view source_url,
                                     std::string_view type, std::string_view method) {
  auto parsed = util::Url::parse(url);
  if (!parsed || !is_network_scheme(parsed->scheme()) || parsed->hostname().empty()) {
    return std::nullopt;
  }
  Request request;
  request.url = parsed->href();
  request.url_lower = util::ascii_lower(request.url);
  request.host = parsed->hostname();
  // The serialized URL has no credentials here only when the input had none: find the host
  // after "://" and any "user:pass@".
  std::size_t begin = request.url.find("://") + 3;
  std::size_t authority_end = request.url.find_first_of("/?#", begin);
  std::string_view authority = std::string_view(request.url).substr(begin, authority_end - begin);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) begin += at + 1;
  request.host_begin = begin;
  request.host_end = begin + request.host.size();
  if (!source_url.empty()) {
    if (auto source = util::Url::parse(source_url)) {
      request.source_host = source->hostname();
      if (is_network_scheme(source->scheme())) request.source_url = source->href();
    }
  }
  if (!request.source_host.empty() && request.source_host != request.host) {
    request.third_party =
        registrable_domain(request.host) != registrable_domain(request.source_host);
  }
  request.type = request_type_from_name(type).value_or(RequestType::Other);
  request.method = method_from_name(method);
  return request;
}

}  // namespace qm::shields::filters
