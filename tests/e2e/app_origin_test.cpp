// The app origin and the command channel as the program wires them, in real web views: pages
// served from the embedded table under their policy, calls through the permission table to the
// dispatcher and back.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/command_wiring.h"
#include "app/page_channel.h"
#include "browser/commands/browser_commands.h"
#include "config/app_context.h"
#include "core/commands/registry.h"
#include "docs/commands/docs_commands.h"
#include "engine/engine_commands.h"
#include "platform/gtk/dbus/single_instance.h"
#include "platform/gtk/facilities.h"
#include "services/notices/notices.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/settings/shared.h"
#include "support/engine_stand_ins.h"
#include "support/http_server.h"
#include "support/run_until_glib.h"
#include "util/worker_pool.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Builds one set of platform, app, command registry and web view for the whole suite, then runs
// script in the page and compares what comes back. Set-up wires the commands, the page scheme and
// the channel before the view exists; a test then calls load before it calls anything in the page.
// The platform answers asynchronously, so eval turns the main loop until its callback has run, and
// await polls through eval for a promise's outcome. Both tests share the one view, and loading a
// page gives each of them fresh script state.
bool run_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 60s) {
  return testing::run_until(cond, testing::main_context_turn, timeout);
}

std::optional<std::string> eval(platform::WebView& view, const std::string& script) {
  // A separate flag is needed because an empty optional is itself a possible answer. Results are
  // JSON text, so a string arrives with its quotes, as in "\"function\"".
  bool done = false;
  std::optional<std::string> out;
  view.eval(script, [&](std::optional<std::string> r) {
    out = std::move(r);
    done = true;
  });
  run_until([&] { return done; }, 30s);
  return out;
}

// Awaits a promise made in the page: ["ok", value] or ["error", text].
nlohmann::json await(platform::WebView& view, const std::string& expr) {
  // Each call gets its own slot (k1, k2, ...), so a late answer to an earlier call cannot be taken
  // for this one.
  static int seq = 0;
  const std::string key = "k" + std::to_string(++seq);
  // The trailing 0 lets eval return without waiting for the promise. Evaluating expr inside then
  // turns a synchronous throw into a rejection, which is stored as text.
  eval(view, "window.__qmT=window.__qmT||{};Promise.resolve().then(function(){return (" + expr +
                 ");}).then(function(v){__qmT['" + key +
                 "']=['ok',v===undefined?null:v];},"
                 "function(e){__qmT['" +
                 key + "']=['error',String(e)];});0");
  nlohmann::json out;
  // The text "null" means still pending; a settled promise gives an array even when its value is
  // null. After the default 60 s the result stays JSON null, which matches no expected pair.
  run_until([&] {
    const auto r = eval(view, "(window.__qmT||{})['" + key + "']||null");
    if (r && *r != "null") out = nlohmann::json::parse(*r);
    return !out.is_null();
  });
  return out;
}

class AppOrigin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Order matters: the context's config supplies the identity for the facilities, and the app is
    // built from the platform, context, shared state and notices.
    context = new config::AppContext(config::build_context(config::builtin_assets()));
    facilities = platform::gtk::Facilities::create(
                     std::make_unique<platform::gtk::DbusSingleInstance>("com.quillmark.e2e"),
                     config::desktop_identity(context->config), "/bin/true")
                     .release();
    ASSERT_NE(facilities, nullptr);
    auto& plat = facilities->platform();
    shared = new shell::Shared;
    notices = new services::Notices;
    app = new shell::ShellApp{{plat, *context, util::WorkerPool::global()}, *shared, *notices};
    commands = new shell::AppShellCommands(*app);
    executor = new qm::app::AppExecutor(*app);
    registry = new core::CommandRegistry(*executor);
    ASSERT_TRUE(qm::app::register_commands(
        *registry, {*commands, browser_commands, docs_commands, engine_commands}));
    ASSERT_TRUE(qm::app::register_app_scheme(*app));
    qm::app::connect_command_channel(*app, context->access_table, *registry);
    // The expected grants depend on this label: under it engine_status passes and desktop_info is
    // refused.
    platform::Window* w = plat.windows.create_window({.label = "enginepack", .title = "pack"});
    ASSERT_NE(w, nullptr);
    view = w->add_web_view({.label = "enginepack"});
    ASSERT_NE(view, nullptr);
  }

  // The URL test keeps the previous page, which also has __QM_INVOKE__, from satisfying the wait.
  // The script is evaluated only once the URL matches and loading has ended.
  void load(const std::string& url) {
    view->navigate(url);
    ASSERT_TRUE(run_until([&] {
      return view->url() == url && !view->is_loading() &&
             eval(*view, "typeof window.__QM_INVOKE__") == "\"function\"";
    })) << url;
  }

  // Static because the suite builds these once; they are not deleted here, so they last through
  // both tests.
  static inline platform::gtk::Facilities* facilities = nullptr;
  static inline config::AppContext* context = nullptr;
  static inline shell::Shared* shared = nullptr;
  static inline services::Notices* notices = nullptr;
  static inline shell::ShellApp* app = nullptr;
  static inline shell::AppShellCommands* commands = nullptr;
  static inline qm::app::AppExecutor* executor = nullptr;
  static inline core::CommandRegistry* registry = nullptr;
  static inline browser::UnavailableBrowserCommands browser_commands;
  static inline docs::UnavailableDocsCommands docs_commands;
  static inline qm::testing::UnavailableEngineCommands engine_commands;
  static inline platform::WebView* view = nullptr;
};

TEST_F(AppOrigin, GrantedRefusedAndForeignCalls) {
  load("qmapp://localhost/index.html");
  // Granted to the pack window and passed by its caller check: the placeholder answers.
  EXPECT_EQ(await(*view, "window.__QM_INVOKE__('engine_status',{})"),
            nlohmann::json::array({"error", "unavailable"}));
  EXPECT_EQ(await(*view, "window.__QM_INVOKE__('desktop_info',{})"),
            nlohmann::json::array({"error", "Command desktop_info not allowed by ACL"}));
  // Neither the ACL text nor "unavailable" comes back, so the call passed the permission table and
  // failed on the value of action.
  EXPECT_EQ(await(*view, "window.__QM_INVOKE__('engine_action',{action:'Cancel'})"),
            nlohmann::json::array({"error", "unknown action"}));

  testing::TestHttpServer server([](const testing::TestRequest& r) {
    if (r.path() != "/page") return testing::TestResponse{.status = 404};
    return testing::TestResponse{.headers = {{"Content-Type", "text/html"}},
                                 .body = "<!doctype html><p>foreign</p>"};
  });
  // Since load waits for __QM_INVOKE__ here too, the refusal below is not due to a lacking
  // function. View, label and command are those of the first call; only the page's origin differs.
  load(server.url("/page"));
  EXPECT_EQ(await(*view, "window.__QM_INVOKE__('engine_status',{})"),
            nlohmann::json::array({"error", "Command engine_status not allowed by ACL"}));
}

TEST_F(AppOrigin, PagesCarryThePolicyAndUnhashedScriptsDoNotRun) {
  load("qmapp://localhost/index.html");
  // The header is read from a second, uncached request because script cannot read the policy of
  // its own document's response.
  const auto csp = await(*view,
                         "fetch('/index.html',{cache:'no-store'}).then(function(r){"
                         "return r.headers.get('Content-Security-Policy');})");
  // On a failed fetch csp[1] would hold the error text, and the searches below would examine that
  // instead of a policy.
  ASSERT_EQ(csp[0], "ok") << csp;
  const std::string policy = csp[1].get<std::string>();
  EXPECT_NE(policy.find("'sha256-"), std::string::npos) << policy;
  EXPECT_NE(policy.find("'nonce-"), std::string::npos) << policy;
  // The page's own style element carries the nonce and applies.
  EXPECT_EQ(eval(*view, "document.querySelector('style').nonce.length>0"), "true");
  // An unstyled body would report the transparent default, rgba(0, 0, 0, 0).
  EXPECT_EQ(eval(*view, "getComputedStyle(document.body).backgroundColor"),
            "\"rgb(250, 246, 239)\"");
  // The start page's script ran: it shows one of its panels.
  EXPECT_EQ(eval(*view,
                 "document.getElementById('connecting').hidden&&"
                 "document.getElementById('offline').hidden"),
            "false");
  // A script element without a hash is refused and reported.
  eval(*view,
       "window.__violations=0;document.addEventListener('securitypolicyviolation',function(){"
       "window.__violations++;});var s=document.createElement('script');"
       "s.textContent='window.__ran=1';document.head.appendChild(s);0");
  // The violation event is delivered after the append, so the wait comes before the checks. Its
  // result is not tested here, because the last expectation fails if no event came.
  run_until([&] { return eval(*view, "window.__violations") != "0"; }, 10s);
  EXPECT_EQ(eval(*view, "typeof window.__ran"), "\"undefined\"");
  EXPECT_EQ(eval(*view, "window.__violations>0"), "true");
}

}  // namespace
}  // namespace qm
