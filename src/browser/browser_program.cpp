/*
 * Wires the browser's parts together, connects them to the rest of the program and undoes those
 * connections at the end. Members are initialised in the order the class declares them, and
 * several take references to members built later; such a reference may be stored but not used
 * until its target exists. Calls to the windows therefore go through small functions that ask
 * runtime_ for its ui only when they run. stop() belongs before destruction, while the state that
 * the language sync's callbacks read still exists.
 */
#include "browser/browser_program.h"

#include <utility>

#include "browser/import/import_copy.h"
#include "browser/import/import_roots.h"
#include "browser/navigation/tab_events.h"
#include "browser/pageops/page_op_actions.h"
#include "browser/program_hooks.h"
#include "browser/program_outside.h"
#include "browser/record_env.h"
#include "browser/selftest/probe_tables.h"
#include "browser/window_events.h"
#include "browser/windows/chrome_language.h"
#include "config/app_context.h"
#include "config/origin.h"
#include "services/cookies/main_cookies.h"
#include "util/url.h"
#include "util/worker_pool.h"

namespace qm::browser {

namespace {

// Only captures a reference to state, which is not yet constructed when the constructor calls
// this; no callback may run before it is.
std::shared_ptr<LangSync> make_lang_sync(platform::Platform& plat, BrowserStateHolder& state) {
  LangSyncEnv env;
  env.service_origin = config::service_origin();
  env.service_host = util::Url::parse(config::service_origin())->hostname();
  env.cookies = std::make_shared<services::WebViewCookieStore>(plat.loop, plat.windows);
  // Language and stamp are read under one lock, so the pair belongs together.
  env.local_language = [&state] {
    auto settings = state.browser_state()->settings.lock();
    return LocalLang{settings->language, settings->lang_set_ms};
  };
  // The change is posted to the event loop rather than made on the calling thread. The posted step
  // copies code and stamp, as the arguments may be gone by then.
  env.apply_language = [&plat, &state](const std::string& code, std::uint64_t stamp) {
    plat.loop.post([&state, code, stamp] {
      (void)apply_browser_language(*state.browser_state(), code, stamp);
    });
  };
  return std::make_shared<LangSync>(std::move(env));
}

}  // namespace

// lang_ and record_host_ must be declared before state_, because record_env_for reads both while
// state_ is being built.
BrowserProgram::BrowserProgram(BrowserProgramParts parts)
    : app_(parts.app),
      offline_(parts.offline),
      shields_(parts.shields),
      shell_(parts.shell),
      docs_(parts.docs),
      lang_(make_lang_sync(app_.platform, state_)),
      record_host_(app_.platform, offline_),
      state_(record_env_for(parts.dir)),
      tab_shields_(std::make_shared<TabShields>(shields_, parts.content_filters)),
      tab_events_([this]() -> BrowserUi& { return runtime_.ui(); }, parts.notices, shields_,
                  tab_outside_actions(app_, shell_)),
      outside_(app_, offline_, runtime_, parts.docs, shell_, shields_),
      runtime_(app_, state_, offline_, outside_, tab_events_, menu_bars_, lang_, tab_shields_),
      chrome_host_([this]() -> BrowserUi& { return runtime_.ui(); }),
      suggester_(state_, shields_, config::service_origin()),
      chrome_ops_(state_, chrome_host_, outside_, suggester_, app_.pool,
                  app_.context.config.version),
      entry_(state_, chrome_host_, outside_),
      page_links_(outside_, entry_),
      page_host_(
          app_, parts.notices, [this]() -> BrowserUi& { return runtime_.ui(); }, page_links_),
      page_ops_([this]() -> Browser& { return *state_.browser_state(); }, import_tools_,
                page_host_),
      commands_(state_, app_.platform.loop, chrome_ops_, page_ops_),
      menu_(state_, chrome_host_, chrome_ops_, outside_),
      shell_service_(state_, menu_),
      selftest_links_(shell_, menu_, chrome_host_),
      doc_source_tabs_([this]() -> BrowserUi& { return runtime_.ui(); }) {
  tab_shields_->set_report_sink(selftest::probe_table_sink());
  runtime_.set_selftest_links(selftest_links_);
  // The session gate and the documents outlive this object and are now given pointers to its
  // members, which the destructor has to take back.
  offline_.set_browser_actions(&runtime_);
  docs_.watch_local_opens(&doc_source_tabs_);
  // Copies of other browsers' databases that a run killed during an import left behind.
  (void)app_.pool.spawn_blocking(
      [] { (void)remove_stale_import_copies(import_roots_from_environment().temp); });
}

// Runs before any member is destroyed, so neither outside part is left with a pointer to a dead
// one.
BrowserProgram::~BrowserProgram() {
  docs_.watch_local_opens(nullptr);
  offline_.set_browser_actions(nullptr);
}

BrowserEnv BrowserProgram::record_env_for(const std::filesystem::path& dir) {
  BrowserEnv env = record_env(record_host_, dir, config::service_origin());
  env.autostart = &app_.platform.autostart;
  env.lang = lang_;
  return env;
}

void BrowserProgram::on_window_event(const std::string& label, platform::WindowEvent& event) {
  route_window_event(app_, runtime_, label, event);
}

// lang_ is also handed to the state's environment, so merely dropping this pointer might not end
// the sync; it is told to stop.
void BrowserProgram::stop() {
  lang_->stop();
  // An import under way when the program is told to end leaves no copies behind.
  (void)remove_live_import_copies();
}

}  // namespace qm::browser
