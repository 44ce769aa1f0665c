/*
 * Runs the offline state for the rest of the program. One worker thread builds the state,
 * publishes it through slot_ and then repeats sync rounds until stop; the other parts reach the
 * state through that slot and must cope with it being empty before then. The sync pass, the
 * conflicts and the gate call back into this class through its private interfaces. Change, sign-in
 * and reload events are posted to the event loop, which passes them to whoever is subscribed when
 * the task runs.
 */
#include "offline/offline_program.h"

#include <charconv>
#include <cstring>
#include <iostream>

#include "offline/answers/session_json.h"
#include "offline/state/cloud_cache.h"
#include "offline/state/offline_folder.h"
#include "offline/state/offline_start.h"
#include "platform/event_loop.h"
#include "services/notices/notices.h"
#include "util/url.h"
#include "util/worker_pool.h"

namespace qm::offline {

namespace {

// The whole text must be a number: "250" gives 250 ms, while "250ms" stops before the end and is
// refused, as are "0", "-5" and a value too large for long long.
std::optional<std::chrono::milliseconds> positive_ms(const char* text) {
  if (!text || !*text) return std::nullopt;
  long long v = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || v <= 0) return std::nullopt;
  return std::chrono::milliseconds(v);
}

// The web views' store when the program hands in none.
std::shared_ptr<services::MainCookieStore> cookies_or_default(OfflineProgramLinks& links) {
  // The default is stored back into the links, so session_cookie_header later reads the same store
  // that the answers were given.
  if (!links.cookies) {
    links.cookies = std::make_shared<services::WebViewCookieStore>(links.app.platform.loop,
                                                                   links.app.platform.windows);
  }
  return links.cookies;
}

constexpr char kUnreadableTitle[] = "Quillmark Documents";
constexpr char kUnreadableText[] =
    "Changes waiting to sync could not be read. They were kept aside and will not be sent.";

}  // namespace

OfflineTimes offline_times_from(const char* pass_ms, const char* retry_ms) {
  OfflineTimes t;
  if (auto v = positive_ms(pass_ms)) t.pass_every = *v;
  if (auto v = positive_ms(retry_ms)) t.sync.after_reachable = *v;
  return t;
}

// The members receive references to slot_, links_ and this object while it is still being built,
// so they depend on the declaration order in the class: links_, stopping_ and slot_ come before
// their users.
OfflineProgram::OfflineProgram(OfflineProgramLinks links)
    : links_(std::move(links)),
      markers_(links_.app.platform.credentials),
      pass_(slot_, *this, markers_, links_.service_origin, links_.times.sync, limits()),
      copies_(slot_, [this] { notify_offline_change(); }),
      answers_(slot_, pass_, cookies_or_default(links_), links_.service_origin,
               [this] { notify_offline_change(); }),
      conflicts_({slot_, *this, *this, links_.app.platform.dialogs, links_.app.platform.loop,
                  links_.app.pool, links_.service_origin, limits(),
                  [this](const std::string& id) { return window_showing(id); }}),
      gate_(slot_, *this, links_.app.pool),
      openers_(gate_) {
  // The worker dereferences both without a check, so they are filled in here, before start_offline
  // can be called.
  if (!links_.sleeper) links_.sleeper = std::make_unique<util::SteadyStoppableClock>();
  if (!links_.clock) links_.clock = std::make_unique<SystemOfflineClock>();
  answers_.set_shown_copies(this);
}

std::uint64_t OfflineProgram::subscribe(OfflineEvents& events) {
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.emplace(++next_subscriber_, &events);
  return next_subscriber_;
}

void OfflineProgram::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.erase(id);
}

// Returns a copy so that the callbacks run without the mutex; a subscriber can then subscribe or
// unsubscribe from inside one without a deadlock. The pointers are not owned, and the copy does
// not keep a subscriber alive.
std::vector<OfflineEvents*> OfflineProgram::subscribers() {
  std::lock_guard lock(subscribers_mutex_);
  std::vector<OfflineEvents*> all;
  for (const auto& [id, events] : subscribers_) all.push_back(events);
  return all;
}

bool OfflineProgram::shows(const std::filesystem::path& cache_file) {
  for (OfflineEvents* events : subscribers()) {
    if (events->label_showing(cache_file)) return true;
  }
  return false;
}

// The worker uses the members and must be joined before they go; destroying a joinable std::thread
// would also end the program.
OfflineProgram::~OfflineProgram() {
  stop();
}

TransferLimits OfflineProgram::limits() const {
  TransferLimits limits;
  limits.stop = &stopping_;
  return limits;
}

void OfflineProgram::stop() {
  // The flag goes first so that a running transfer can end, then the sleeper is woken, and only
  // then is the worker joined; joining earlier could wait out a whole transfer or pause. A second
  // call finds nothing to join.
  stopping_ = true;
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
  // From here on a gate task polling the slot sees the state; publishing comes before the first
  // round because the pass reads the state through the same slot.
  slot_.publish(offline);
  do {
    // While there is no key, each round looks in the store again, so one stored later is picked up
    // without a restart.
    if (!offline->key() && adopt_stored_key(*offline, store)) notify_offline_change();
    tell_unreadable_outbox(*offline);
    pass_.round();
  } while (links_.sleeper->sleep_for(links_.times.pass_every));
}

void OfflineProgram::tell_unreadable_outbox(Offline& offline) {
  std::optional<std::filesystem::path> aside;
  {
    auto locked = offline.lock();
    // Taking the path out under the lock leaves nothing for later rounds, which is what makes the
    // message appear once. The notice itself is shown after the lock is released.
    aside = std::exchange(locked->unreadable_outbox, std::nullopt);
  }
  if (!aside) return;
  std::cerr << "offline: queued changes could not be read; kept in " << aside->string() << "\n";
  show_notice(kUnreadableTitle, kUnreadableText);
}

std::optional<util::AesKey> OfflineProgram::offline_key() const {
  auto offline = slot_.get();
  return offline ? offline->key() : std::nullopt;
}

std::string OfflineProgram::offline_session_json() {
  return offline::offline_session_json(slot_);
}

std::optional<std::string> OfflineProgram::session_cookie_header() {
  auto origin = util::Url::parse(links_.service_origin);
  if (!origin) return std::nullopt;
  return services::session_cookie_header(*links_.cookies, origin->hostname());
}

void OfflineProgram::set_waiting_saves(std::size_t count) {
  auto offline = slot_.get();
  if (!offline) return;
  {
    auto locked = offline->lock();
    // An unchanged count returns early, so repeated calls with the same number cause no events.
    // The inner block ends the lock before the change is announced.
    if (locked->waiting_saves == count) return;
    locked->waiting_saves = count;
  }
  notify_offline_change();
}

void OfflineProgram::notify_offline_change() {
  // The text is read when the task runs, not when it is posted, so subscribers get the state as it
  // is by then.
  links_.app.platform.loop.post([this] {
    const std::string text = pass_.text();
    for (OfflineEvents* events : subscribers()) events->offline_changed_main(text);
  });
}

void OfflineProgram::share_session_cookie(const std::string& label) {
  shares_.spawn_blocking(links_.app.pool, [this, label] { answers_.share_session_cookie(label); });
}

void OfflineProgram::post_main(std::function<void()> task) {
  links_.app.platform.loop.post(std::move(task));
}

void OfflineProgram::open_signin() {
  links_.app.platform.loop.post([this] {
    for (OfflineEvents* events : subscribers()) events->open_signin_main();
  });
}

void OfflineProgram::show_notice(const std::string& title, const std::string& body) {
  links_.notices.show(links_.app, title, body);
}

void OfflineProgram::upload_conflict(const std::string& file_id, const std::string& name) {
  conflicts_.ask(file_id, name);
}

// An empty string means that no subscriber shows the file, that the id is not valid or that the
// state is not published yet; otherwise the first subscriber with a label decides.
std::string OfflineProgram::window_showing(const std::string& file_id) {
  auto path = offline::cloud_cache_path(slot_, file_id);
  if (!path) return {};
  for (OfflineEvents* events : subscribers()) {
    if (auto label = events->label_showing(*path)) return *label;
  }
  return {};
}

void OfflineProgram::reload_cloud_version(const std::string& file_id) {
  auto path = offline::cloud_cache_path(slot_, file_id);
  if (!path) return;
  // The path is copied into the task because the local one is gone by the time the loop runs it.
  links_.app.platform.loop.post([this, path = *path] {
    for (OfflineEvents* events : subscribers()) events->reload_cloud_version_main(path);
  });
}

}  // namespace qm::offline
