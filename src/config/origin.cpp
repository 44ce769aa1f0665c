#include "config/origin.h"

#include "build_settings.h"
#include "util/url_origin.h"

namespace qm::config {
namespace {

bool is_page_of(const util::Url& url, const std::string& origin) {
  return !url.has_credentials() && util::url_origin(url) == origin;
}

}  // namespace

const std::string& app_origin() {
  static const std::string origin = std::string(build::kAppScheme) + "://" + build::kAppHost;
  return origin;
}

const std::string& service_origin() {
  static const std::string origin = std::string("https://") + build::kServiceHost;
  return origin;
}

// The scheme is compared as well as the origin: a blob: URL may carry the origin of its inner URL.
bool is_app_page(const util::Url& url) {
  return url.scheme() == build::kAppScheme && is_page_of(url, app_origin());
}

bool is_local_page(const util::Url& url) {
  static const std::string print_origin = "qmprint://localhost";
  return is_app_page(url) || (url.scheme() == "qmprint" && is_page_of(url, print_origin));
}

bool is_service_page(const util::Url& url) {
  static const std::string www_origin = std::string("https://www.") + build::kServiceHost;
  return url.scheme() == "https" &&
         (is_page_of(url, service_origin()) || is_page_of(url, www_origin));
}

}  // namespace qm::config
