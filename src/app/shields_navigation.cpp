#include "app/shields_navigation.h"

#include <utility>

#include "util/url.h"

namespace qm::app {

ShieldsNavigation::ShieldsNavigation(std::unique_ptr<browser::BlocklistDataFiles> fallback)
    : fallback_(std::move(fallback)) {}

void ShieldsNavigation::set_service(shields::ShieldsService* service) {
  service_ = service;
}

shields::ShieldsService& ShieldsNavigation::service() {
  // Loaded once into a local: a set_service(nullptr) on another thread between the test and the
  // use cannot turn the result into a null reference.
  shields::ShieldsService* s = service_.load();
  return s ? *s : unavailable_;
}

std::optional<std::string> ShieldsNavigation::clean_navigation_url(const std::string& url) {
  const auto parsed = util::Url::parse(url);
  if (!parsed) return std::nullopt;
  auto cleaned = service().clean_navigation_url(*parsed);
  // Only a real change counts: an answer equal to the URL would reload the same page.
  if (!cleaned || cleaned->href() == parsed->href()) return std::nullopt;
  return cleaned->href();
}

std::optional<std::string> ShieldsNavigation::https_upgrade_url(
    const std::string& url, const std::set<std::string>& http_ok) {
  const auto parsed = util::Url::parse(url);
  if (!parsed) return std::nullopt;
  // The service takes a set with a transparent comparator, which is a different type, so the sites
  // are copied over.
  const std::set<std::string, std::less<>> sites(http_ok.begin(), http_ok.end());
  auto upgraded = service().https_upgrade_url(*parsed, sites);
  if (!upgraded) return std::nullopt;
  return upgraded->href();
}

bool ShieldsNavigation::is_drm_site(const std::string& host) {
  return service().is_drm_site(host);
}

std::optional<std::filesystem::path> ShieldsNavigation::blocklist_data_file(std::string_view name) {
  // The service's own file wins; the fallback is asked only when it has none, and may itself be
  // absent.
  if (auto file = service().blocklist_data_file(name)) return file;
  return fallback_ ? fallback_->blocklist_data_file(name) : std::nullopt;
}

}  // namespace qm::app
