#include "offline/offline_program.h"

#include <charconv>
#include <cstring>
#include <iostream>

#include "offline/state/cloud_cache.h"
#include "offline/state/offline_folder.h"
#include "offline/state/offline_start.h"
#include "platform/event_loop.h"
#include "services/notices/notices.h"
#include "util/url.h"

namespace qm::offline {

namespace {

std::optional<std::chrono::milliseconds> positive_ms(const char* text) {
  if (!text || !*text) return std::nullopt;
  long long v = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || v <= 0) return std::nullopt;
  return std::chrono::milliseconds(v);
}

}  // namespace

OfflineTimes offline_times_from(const char* pass_ms, const char* retry_ms) {
  OfflineTimes t;
  if (auto v = positive_ms(pass_ms)) t.pass_every = *v;
  if (auto v = positive_ms(retry_ms)) t.sync.after_reachable = *v;
  return t;
}

OfflineProgram::OfflineProgram(OfflineProgramLinks links)
    : links_(std::move(links)),
      markers_(links_.app.platform.credentials),
      pass_(slot_, *this, markers_, links_.service_origin, links_.times.sync) {
  if (!links_.cookies) {
    links_.cookies = std::make_shared<services::WebViewCookieStore>(links_.app.platform.loop,
                                                                    links_.app.platform.windows);
  }
  if (!links_.sleeper) links_.sleeper = std::make_unique<util::SteadyStoppableClock>();
  if (!links_.clock) links_.clock = std::make_unique<SystemOfflineClock>();
}

OfflineProgram::~OfflineProgram() {
  stop();
}

void OfflineProgram::stop() {
  links_.sleeper->stop();
  if (worker_.joinable()) worker_.join();
}

void OfflineProgram::start_offline(core::App&) {
  std::call_once(started_, [this] { worker_ = std::thread([this] { run_worker(); }); });
}

void OfflineProgram::run_worker() {
  const auto dir = make_offline_folder(links_.data_dir);
  if (!dir) {
    std::cerr << "offline: no folder for the offline files\n";
    return;
  }
  platform::CredentialStore& store = links_.app.platform.credentials;
  auto offline = build_offline(*dir, store, *links_.clock);
  slot_.publish(offline);
  do {
    if (!offline->key() && adopt_stored_key(*offline, store)) notify_offline_change();
    pass_.round();
  } while (links_.sleeper->sleep_for(links_.times.pass_every));
}

std::optional<util::AesKey> OfflineProgram::offline_key() const {
  auto offline = slot_.get();
  return offline ? offline->key() : std::nullopt;
}

util::Status OfflineProgram::write_sealed_copy(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes) {
  return offline::write_sealed_copy(slot_, path, bytes);
}

void OfflineProgram::queue_upload(const std::string& file_id, const std::string& name) {
  if (auto offline = slot_.get()) offline::queue_upload(*offline, file_id, name);
  notify_offline_change();
}

util::Result<util::Bytes> OfflineProgram::read_offline_copy(const std::filesystem::path& path) {
  return offline::read_offline_copy(slot_, path);
}

std::optional<std::filesystem::path> OfflineProgram::cloud_cache_path(const std::string& file_id) {
  return offline::cloud_cache_path(slot_, file_id);
}

std::vector<CloudCopy> OfflineProgram::cloud_cache_entries() {
  std::vector<CloudCopy> out;
  for (auto& [id, e] : offline::cloud_cache_entries(slot_)) {
    out.push_back({id, std::move(e.name), std::move(e.version), e.cached_ms});
  }
  return out;
}

std::optional<std::string> OfflineProgram::session_cookie_header() {
  auto origin = util::Url::parse(links_.service_origin);
  if (!origin) return std::nullopt;
  return services::session_cookie_header(*links_.cookies, origin->hostname());
}

void OfflineProgram::notify_offline_change() {
  links_.app.platform.loop.post([this] { links_.events.offline_changed_main(pass_.text()); });
}

void OfflineProgram::open_signin() {
  links_.app.platform.loop.post([this] { links_.events.open_signin_main(); });
}

void OfflineProgram::show_notice(const std::string& title, const std::string& body) {
  links_.notices.show(links_.app, title, body);
}

// The conflict prompt comes with the conflict answers; until then the upload stays marked.
void OfflineProgram::upload_conflict(const std::string&) {}

}  // namespace qm::offline
