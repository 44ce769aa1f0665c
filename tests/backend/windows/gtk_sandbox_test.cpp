// The engine's sandbox around the web processes of pages. A web process that its page has taken
// over (played by a probe module loaded into it) tries to read the person's files: without the
// sandbox it reads them, in every context of the backend it cannot.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "gtk_test_support.h"
#include "platform/gtk/web/sandbox.h"
#include "support/http_server.h"

namespace qm::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// A file under the home folder and one in the folder of the program's web data.
struct Secrets {
  std::string home;
  std::string web_data;
};

Secrets write_secrets() {
  Secrets s{std::string(g_get_home_dir()) + "/Documents/bank.txt", temp_dir() + "/data/notes.txt"};
  for (const std::string& path : {s.home, s.web_data}) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "secret of " << fs::path(path).filename().string();
  }
  return s;
}

// Every web process that `ctx` starts loads the probe, which tries these files. Before the
// context's first process: the probe's folder is let into its sandbox.
void arm_probe(WebKitWebContext* ctx, const std::vector<std::string>& paths) {
  const std::string dir = fs::path(QM_SANDBOX_PROBE).parent_path().string();
  webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
  webkit_web_context_add_path_to_sandbox(ctx, dir.c_str(), TRUE);
  std::vector<const char*> strv;
  for (const std::string& p : paths) strv.push_back(p.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      ctx, g_variant_new_strv(strv.data(), std::ssize(strv)));
}

// What the probe read, "<path> read:..." or "<path> denied:..." per line, as a JSON string.
std::string probe_line(const std::string& report_json, const std::string& path) {
  const std::string key = path + " ";
  const auto at = report_json.find(key);
  if (at == std::string::npos) return "<not tried: " + report_json + ">";
  const auto end = report_json.find("\\n", at);
  return report_json.substr(at + key.size(),
                            end == std::string::npos ? end : end - at - key.size());
}

TestHttpServer::Handler outside_page() {
  return [](const TestRequest&) {
    return TestResponse{.headers = {{"Content-Type", "text/html"}},
                        .body = "<!doctype html><title>outside</title><p>an outside page"};
  };
}

// The same probe in a context of the engine's defaults, without the sandbox: it reads the files,
// so the probe can see what the sandbox keeps away.
TEST(GtkSandbox, WithoutTheSandboxAPageProcessReadsThePersonsFiles) {
  const Secrets secrets = write_secrets();
  TestHttpServer server(outside_page());
  auto ctx = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  ASSERT_FALSE(webkit_web_context_get_sandbox_enabled(ctx.get()));
  arm_probe(ctx.get(), {secrets.home, secrets.web_data});
  GtkWidget* top = gtk_offscreen_window_new();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(view));
  gtk_widget_show_all(top);
  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, bool* l) {
                     if (e == WEBKIT_LOAD_FINISHED) *l = true;
                   }),
                   &loaded);
  webkit_web_view_load_uri(view, server.url("/").c_str());
  ASSERT_TRUE(run_until([&] { return loaded; }));
  std::optional<std::string> report;
  webkit_web_view_evaluate_javascript(
      view, "JSON.stringify(window.__qmFileProbe || '')", -1, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* res, gpointer out) {
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), res, nullptr);
        auto* report = static_cast<std::optional<std::string>*>(out);
        GCharPtr text(value ? jsc_value_to_string(value) : nullptr);
        *report = text ? text.get() : "";
        if (value) g_object_unref(value);
      },
      &report);
  ASSERT_TRUE(run_until([&] { return report.has_value(); }));
  gtk_widget_destroy(top);
  EXPECT_EQ(probe_line(*report, secrets.home), "read:secret of bank.txt");
  EXPECT_EQ(probe_line(*report, secrets.web_data), "read:secret of notes.txt");
}

struct ContextCase {
  const char* name;
  WebViewOptions options;
};

TEST(GtkSandbox, APageProcessCannotReadThePersonsFilesInAnyContext) {
  const WebSandbox sandbox = platform().web.sandbox();
  ASSERT_TRUE(sandbox.on) << sandbox.off_reason;
  const Secrets secrets = write_secrets();
  TestHttpServer server(outside_page());
  const std::vector<ContextCase> cases = {
      {"persistent", {.label = "sb-persistent"}},
      {"ephemeral", {.label = "sb-ephemeral", .data = DataStore::ephemeral}},
      {"private", {.label = "sb-private", .private_session = "sb-session"}},
  };
  auto* win = platform().windows.create_window({.label = "sb", .title = "sb", .size = {600, 400}});
  ASSERT_NE(win, nullptr);
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The context first (a private session's is made for it), then the view, whose process
    // starts with it.
    const std::string& session = c.options.private_session;
    WebKitWebContext* ctx = platform().web.acquire(session, c.options.data);
    EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(ctx));
    arm_probe(ctx, {secrets.home, secrets.web_data, QM_SANDBOX_PROBE});
    platform::WebView* view = win->add_web_view(c.options);
    platform().web.release(session);
    ASSERT_NE(view, nullptr);
    int finished = 0;
    view->handlers().load_finished = [&](const std::string&) { ++finished; };
    view->navigate(server.url("/"));
    ASSERT_TRUE(run_until([&] { return finished > 0; }));
    const std::string report =
        eval_json(*view, "window.__qmFileProbe || ''").value_or("<no answer>");
    // The probe ran in the sandbox: it reads what the engine lets in, its own module.
    EXPECT_TRUE(probe_line(report, QM_SANDBOX_PROBE).starts_with("read:?ELF")) << report;
    EXPECT_EQ(probe_line(report, secrets.home), "denied:No such file or directory");
    EXPECT_EQ(probe_line(report, secrets.web_data), "denied:No such file or directory");
    g_signal_handlers_disconnect_matched(
        ctx, G_SIGNAL_MATCH_ID,
        g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT), 0, nullptr, nullptr,
        nullptr);
  }
  win->destroy();
}

// Where bubblewrap cannot run, the program starts without the sandbox and says why.
TEST(GtkSandbox, AMissingOrFailingBubblewrapTurnsTheSandboxOffWithItsReason) {
  const WebSandbox missing = check_web_sandbox("/nonexistent/bwrap");
  EXPECT_FALSE(missing.on);
  EXPECT_EQ(missing.off_reason, "/nonexistent/bwrap is not installed");
  // A bubblewrap that refuses, as one without user namespaces does.
  const std::string refusing = temp_dir() + "/refusing-bwrap";
  std::ofstream(refusing) << "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\n"
                             "exit 1\n";
  fs::permissions(refusing, fs::perms::owner_all);
  const WebSandbox refused = check_web_sandbox(refusing);
  EXPECT_FALSE(refused.on);
  EXPECT_EQ(refused.off_reason,
            "bubblewrap cannot make the sandbox's namespaces here: bwrap: No permissions to "
            "create new namespace");
}

}  // namespace
}  // namespace qm::platform::gtk::testing
