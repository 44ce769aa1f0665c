/*
 * Ties the engines, the site configuration cache and the updater together behind one service
 * object. Settings are gathered first, the constructor takes them apart, and init_shields starts
 * the updater whose rebuilds fill the shared state. Calls that need the engines take their own
 * shared reference, so a rebuild in the middle of a check cannot free the set in use. Before a
 * first set is stored, requests are allowed.
 */
#include "shields/shields_runtime.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "build_settings.h"
#include "config/origin.h"
#include "shields/cleaning/clean_url.h"
#include "shields/https_upgrade/https_upgrade.h"
#include "shields/https_upgrade/site_config.h"

namespace qm::shields {

namespace fs = std::filesystem;

namespace {

// A positive number of milliseconds from the environment, test builds only.
void override_ms(const config::EnvLookup& env, const char* name, std::chrono::milliseconds& out) {
  if (build::kRelease || !env) return;
  const char* text = env(name);
  if (!text) return;
  const std::string_view v(text);
  long long ms = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
  // The whole text has to be a number above zero: "250" sets 250 ms, while "250ms", "0" and "-5"
  // leave the default standing.
  if (ec == std::errc() && end == v.data() + v.size() && ms > 0)
    out = std::chrono::milliseconds(ms);
}

BlocklistUpdate update_of(ShieldsSettings& s, SiteConfigCache& cache) {
  // Moves the source out of the settings but copies folders and limits, so only the source is
  // spent afterwards.
  BlocklistUpdate u{s.folders, std::move(s.source), s.limits};
  // Holds the cache by reference, so the cache has to outlive the updater: the class declares it
  // earlier and therefore destroys it later.
  u.installed = [&cache] { cache.clear(); };
  return u;
}

std::unique_ptr<UpdaterClock> clock_of(ShieldsSettings& s) {
  if (s.clock) return std::move(s.clock);
  return std::make_unique<SteadyUpdaterClock>();
}

}  // namespace

ShieldsSettings shields_settings(const std::optional<fs::path>& data_dir,
                                 const std::optional<fs::path>& share_dir,
                                 const config::EnvLookup& env) {
  ShieldsSettings s;
  s.folders = {data_dir, share_dir};
  s.source = {config::service_origin() + "/desktop/files/blocklists", build::kBlocklistPubkey};
  override_ms(env, "QM_SHIELDS_FIRST_CHECK_MS", s.timings.first_check);
  override_ms(env, "QM_SHIELDS_INTERVAL_MS", s.timings.interval);
  override_ms(env, "QM_SHIELDS_MANIFEST_TIMEOUT_MS", s.limits.manifest_timeout);
  override_ms(env, "QM_SHIELDS_FILE_TIMEOUT_MS", s.limits.file_timeout);
  return s;
}

std::optional<fs::path> shipped_share_dir(const fs::path& program) {
  std::error_code ec;
  if (!program.empty()) {
    // Two steps up from the program: /opt/app/bin/prog looks under /opt/app/share. A failed lookup
    // lands in `ec` and counts as no folder instead of throwing.
    fs::path installed = program.parent_path().parent_path() / "share" / "com.quillmark.desktop";
    if (fs::is_directory(installed / "resources", ec)) return installed;
  }
  if (build::kRelease) return std::nullopt;
  return fs::path(build::kSourceShareDir);
}

// The helpers' order of evaluation is open, which does no harm because each moves a different
// field out of the settings.
ShieldsRuntime::ShieldsRuntime(ShieldsSettings settings)
    : folders_(settings.folders),
      updater_(shields_, update_of(settings, site_config_), settings.timings, clock_of(settings)) {}

ShieldsRuntime::~ShieldsRuntime() = default;

void ShieldsRuntime::init_shields() {
  try {
    updater_.start();
  } catch (const std::system_error&) {
    // No thread to be had: shields stay without engines; a later window tries again.
  }
}

std::optional<util::Url> ShieldsRuntime::clean_navigation_url(const util::Url& url) {
  const auto engines = shields_.current_engines();
  // Without the qualifier the name would find this member and not the namespace's function. The
  // raw pointer stays valid because `engines` lives until the return; it is null before the first
  // build.
  return shields::clean_navigation_url(url, engines.get());
}

std::optional<util::Url> ShieldsRuntime::https_upgrade_url(
    const util::Url& url, const std::set<std::string, std::less<>>& http_ok_sites) {
  return shields::https_upgrade_url(url, http_ok_sites);
}

bool ShieldsRuntime::is_drm_site(std::string_view host) {
  const auto config = site_config_.get([this] {
    return load_site_config(shields::blocklist_data_file(folders_, "site-config.json"));
  });
  return shields::is_drm_site(*config, host);
}

std::optional<std::string> ShieldsRuntime::lists_version() {
  const auto engines = shields_.current_engines();
  if (!engines) return std::nullopt;
  // May be an empty string, for a set without a version; none means that no engines are stored
  // yet.
  return engines->version;
}

RequestVerdict ShieldsRuntime::decide_request(const PageRequest& r) {
  const auto engines = shields_.current_engines();
  if (!engines) return RequestVerdict::kAllowed;
  const auto request = filters::Request::make(r.url, r.source_url, r.type, r.method);
  if (!request) return RequestVerdict::kAllowed;
  // Privacy goes first, so a request that both engines match is reported as a tracker and the ads
  // engine is not asked.
  if (engines->privacy.check(*request).matched) return RequestVerdict::kTracker;
  if (engines->ads.check(*request).matched) return RequestVerdict::kAd;
  return RequestVerdict::kAllowed;
}

// Answers for the disk, where lists_version answers for the engines in memory; the two can differ
// until a rebuild has stored its engines.
std::optional<std::string> ShieldsRuntime::active_set_version() const {
  const auto folder = active_blocklists_dir(folders_);
  if (!folder) return std::nullopt;
  return blocklist_version(*folder);
}

std::optional<ContentRules> ShieldsRuntime::content_rules() {
  return shields_.content_rules();
}

std::optional<fs::path> ShieldsRuntime::blocklist_data_file(std::string_view name) {
  return shields::blocklist_data_file(folders_, name);
}

}  // namespace qm::shields
