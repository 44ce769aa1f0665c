#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "browser/model/lang_share.h"
#include "services/cookies/main_cookies.h"
#include "util/clock.h"
#include "util/http_client.h"

namespace qm::browser {

inline constexpr char kLangCookie[] = "quillmk.lang";
inline constexpr int kLangCookieDays = 365;
// The start-up comparison waits this long, so that the start is not slowed by it.
inline constexpr std::chrono::seconds kLangSyncDelay{8};

struct LocalLang {
  std::string language;
  std::uint64_t set_ms = 0;
};

// Starts fn on a thread of its own; false when none can be had.
bool spawn_thread(std::function<void()> fn);
// Writes the line to the program's standard error.
void log_line(const std::string& line);

// What the language sync reaches outside itself.
struct LangSyncEnv {
  std::string service_origin;  // where "/v1/me/prefs" is
  std::string service_host;    // the cookie's domain, and whose cookies are read
  std::shared_ptr<services::MainCookieStore> cookies;
  std::function<util::Result<util::HttpClient>()> http_client = [] { return util::http_client(); };
  std::function<std::uint64_t()> now_ms = &util::now_ms;
  // A copy of the browser settings' `language` and `lang_set_ms`; any thread.
  std::function<LocalLang()> local_language = [] { return LocalLang{"en", 0}; };
  // Switches the browser language with that time stamp; posts to the UI thread and returns.
  std::function<void(const std::string& code, std::uint64_t stamp_ms)> apply_language =
      [](const std::string&, std::uint64_t) {};
  std::function<bool(std::function<void()>)> spawn = &spawn_thread;
  // Waits before the start-up comparison; unset, the wait ends early on stop().
  std::function<void(std::chrono::milliseconds)> sleep;
  // One line of the program's log; any thread.
  std::function<void(const std::string&)> log = &log_line;
};

// Keeps the browser language, the "quillmk.lang" cookie of the main web view and the user's
// service profile in step. Every piece of work runs on a short-lived thread of its own; each
// failure (no main window, not signed in, no network, a bad answer, an unknown code) ends that
// thread quietly. Owned by a shared pointer: the threads keep it alive.
class LangSync final : public LangShare, public std::enable_shared_from_this<LangSync> {
 public:
  explicit LangSync(LangSyncEnv env) : env_(std::move(env)) {}

  // A supported code is written to the cookie for 365 days and then pushed to the profile
  // (when signed in); anything else does nothing. Returns at once: it is called with the
  // settings lock held.
  void share_browser_lang(const std::string& code) override;
  // Sets one cookie of the service host in the main web view (Secure, SameSite Lax, not
  // HTTP-only, path "/", max age days × 86400 s), on a thread of its own.
  void spawn_cookie_writer(const std::string& name, const std::string& value,
                           const std::string& domain, int days);
  // A browser window gained focus: takes over a supported language the service's pages set in
  // the cookie, when it differs from the browser's.
  void start_adopt_lang_cookie();
  // Eight seconds after start, the newer of profile and local choice wins. False when the
  // thread cannot be started.
  bool start_lang_sync();

  // The program is ending: threads that have not yet reached the cookie store, the service or
  // the settings end without doing so, and the start-up wait ends at once.
  void stop();

  // The thread bodies, run where they are called (the starters above run them on threads).
  void cookie_writer_thread(const platform::Cookie& cookie);
  void push_lang_thread(const std::string& code);
  void adopt_lang_cookie_thread();
  void lang_sync_thread();

 private:
  std::optional<std::string> session_header();
  bool stopped();
  LangSyncEnv env_;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopped_ = false;
};

}  // namespace qm::browser
