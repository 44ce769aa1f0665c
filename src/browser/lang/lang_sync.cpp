/*
 * Keeps the browser's language in step with a cookie and with the signed-in user's profile. The
 * public calls only queue work through env_.spawn, and each task holds a shared pointer to the
 * object, which must therefore itself be owned by one. Stopping sets a flag that the tasks test
 * before they act; it does not wait for them. The start-up sync compares the times at which the
 * two sides were set, and the later one wins.
 */
#include "browser/lang/lang_sync.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>

#include "browser/lang/lang_codes.h"
#include "browser/lang/user_prefs.h"

namespace qm::browser {

namespace {

// Leading and trailing double quotes removed, ASCII letters lower-cased.
std::string cookie_lang(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  std::string out;
  // Letters are mapped by hand, so the result does not depend on the locale: a quoted "EN" gives
  // en.
  for (char c : value) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

}  // namespace

bool spawn_thread(std::function<void()> fn) {
  try {
    // The detached thread is never joined, so fn must own all it uses. A thread that cannot be
    // started throws, which becomes false here.
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void log_line(const std::string& line) {
  std::cerr << line << std::flush;
}

// The cookie and the profile are written by separate tasks, so one can fail without holding back
// the other.
void LangSync::share_browser_lang(const std::string& code) {
  if (!is_supported_lang(code)) return;
  spawn_cookie_writer(kLangCookie, code, env_.service_host, kLangCookieDays);
  (void)env_.spawn([self = shared_from_this(), code] { self->push_lang_thread(code); });
}

void LangSync::spawn_cookie_writer(const std::string& name, const std::string& value,
                                   const std::string& domain, int days) {
  platform::Cookie cookie;
  cookie.name = name;
  cookie.value = value;
  cookie.domain = domain;
  // path stays "/"
  cookie.max_age = static_cast<std::int64_t>(days) * 86400;
  cookie.secure = true;
  // Leaves the cookie readable to scripts on the page.
  cookie.http_only = false;
  cookie.same_site = platform::Cookie::SameSite::lax;
  (void)env_.spawn([self = shared_from_this(), cookie] { self->cookie_writer_thread(cookie); });
}

void LangSync::start_adopt_lang_cookie() {
  (void)env_.spawn([self = shared_from_this()] { self->adopt_lang_cookie_thread(); });
}

bool LangSync::start_lang_sync() {
  return env_.spawn([self = shared_from_this()] { self->lang_sync_thread(); });
}

void LangSync::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopped_ = true;
  }
  // Wakes a start-up sync waiting on the condition variable; a delay made through env_.sleep is
  // not cut short.
  stop_cv_.notify_all();
}

bool LangSync::stopped() {
  std::lock_guard lock(stop_mutex_);
  return stopped_;
}

std::optional<std::string> LangSync::session_header() {
  return services::session_cookie_header(*env_.cookies, env_.service_host);
}

void LangSync::cookie_writer_thread(const platform::Cookie& cookie) {
  if (stopped()) return;
  (void)env_.cookies->set_cookie(cookie);
}

void LangSync::push_lang_thread(const std::string& code) {
  if (stopped()) return;
  auto cookie = session_header();
  // Without a session there is no profile to write to, so the push ends quietly.
  if (!cookie) return;
  auto client = env_.http_client();
  if (!client) return;
  put_user_lang(*client, env_.service_origin, *cookie, code);
}

void LangSync::adopt_lang_cookie_thread() {
  if (stopped()) return;
  auto pairs = services::main_cookies_for_host(*env_.cookies, env_.service_host);
  if (!pairs) return;
  for (const auto& [name, value] : *pairs) {
    if (name != kLangCookie) continue;
    const std::string code = cookie_lang(value);
    // A code equal to the current one is not applied again, so the local language keeps its older
    // time.
    if (is_supported_lang(code) && !stopped() && code != env_.local_language().language)
      env_.apply_language(code, env_.now_ms());
    return;  // only the first cookie of that name counts
  }
}

void LangSync::lang_sync_thread() {
  if (env_.sleep) {
    env_.sleep(kLangSyncDelay);
  } else {
    std::unique_lock lock(stop_mutex_);
    // The predicate covers a stop that came before the wait as well as spurious wake-ups. The lock
    // is released at the end of this block, before stopped() takes the same mutex.
    stop_cv_.wait_for(lock, kLangSyncDelay, [this] { return stopped_; });
  }
  if (stopped()) return;
  auto cookie = session_header();
  if (!cookie) {
    // Said once the profile can no longer be asked: the start-up comparison is over.
    env_.log("[lang] start-up sync: not signed in, the profile is not asked\n");
    return;
  }
  auto client = env_.http_client();
  if (!client) return;
  const nlohmann::json prefs = fetch_user_prefs(*client, env_.service_origin, *cookie);
  if (!prefs.is_object()) return;
  std::string remote_code;
  if (auto it = prefs.find("lang"); it != prefs.end() && it->is_string())
    remote_code = it->get<std::string>();
  // A missing or negative time stays 0, so any local time above 0 counts as later.
  std::uint64_t remote_ms = 0;
  if (auto it = prefs.find("lang_set_ms"); it != prefs.end() && it->is_number_unsigned())
    remote_ms = it->get<std::uint64_t>();
  // Tested again because the request may have taken long enough for a stop to arrive.
  if (stopped()) return;
  const LocalLang local = env_.local_language();
  // With a remote time of 2000 and a local one of 1000 the profile's language is applied under the
  // time 2000, not the present, so the choice does not pass for a newer local one. Equal times
  // change nothing, and neither does a later but unsupported remote code.
  if (is_supported_lang(remote_code) && remote_ms > local.set_ms) {
    spawn_cookie_writer(kLangCookie, remote_code, env_.service_host, kLangCookieDays);
    env_.apply_language(remote_code, remote_ms);
  } else if (local.set_ms > remote_ms) {
    share_browser_lang(local.language);
  }
}

}  // namespace qm::browser
