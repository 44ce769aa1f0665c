// Web views on the real engine: policy, frames, new windows, downloads, printing, cookies, CSP,
// web processes that end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gtk_test_support.h"
#include "platform/gtk/web/web_view.h"
#include "support/http_server.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

TestResponse html(std::string body) {
  return {.headers = {{"Content-Type", "text/html"}}, .body = std::move(body)};
}

// Serves one HTML page at `path`, and nothing else.
TestHttpServer::Handler page_at(std::string path, std::string body) {
  return [path = std::move(path), body = std::move(body)](const TestRequest& r) {
    return r.path() == path ? html(body) : TestResponse{.status = 404};
  };
}

class GtkWebView : public ::testing::Test {
 protected:
  std::string label;
  platform::Window* win = nullptr;
  platform::WebView* view = nullptr;

  void SetUp() override {
    label = std::string("wv-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    win = platform().windows.create_window({.label = label, .title = label, .size = {700, 500}});
    ASSERT_NE(win, nullptr);
  }
  void TearDown() override {
    if (auto* w = platform().windows.window(label)) w->destroy();
  }
  platform::WebView* add(const WebViewOptions& o) {
    view = win->add_web_view(o);
    return view;
  }
  // Loads url in the view and waits for the load to finish.
  void load(const std::string& url) {
    int finished = 0;
    auto before = view->handlers().load_finished;
    view->handlers().load_finished = [&](const std::string&) { ++finished; };
    view->navigate(url);
    ASSERT_TRUE(run_until([&] { return finished > 0; })) << url;
    view->handlers().load_finished = before;
  }
};

TEST_F(GtkWebView, ContentSecurityPolicyOfAnAppPageIsEnforced) {
  app_pages()["localhost/csp.html"] = {
      R"(<!doctype html><script>window.__inline = true;</script>
         <script src="qmapp://localhost/ok.js"></script>)",
      "text/html",
      {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}}};
  app_pages()["localhost/ok.js"] = {"window.__external = true;", "text/javascript"};
  add({.label = label + "-v", .data = DataStore::ephemeral});
  load("qmapp://localhost/csp.html");
  EXPECT_EQ(wait_for_json(*view, "!!window.__external", "true"), "true");
  EXPECT_EQ(eval_json(*view, "!!window.__inline"), "false");
  // The entry point is ours, not the page's: the policy does not take it away.
  EXPECT_EQ(eval_json(*view, "typeof window.__QM_INVOKE__"), "\"function\"");
}

TEST_F(GtkWebView, PolicyCancelsNavigationsAndFramesNeverMoveTheView) {
  app_pages()["localhost/start.html"] = {R"(<!doctype html><p>start</p>
      <iframe id="f" src="qmapp://localhost/inner.html"></iframe>)"};
  app_pages()["localhost/inner.html"] = {"<p>inner</p>"};
  app_pages()["localhost/blocked.html"] = {"<p>blocked</p>"};
  app_pages()["localhost/frame-target.html"] = {"<p>frame target</p>"};
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::vector<NavigationRequest> asked;
  std::vector<std::string> top_responses;
  view->handlers().navigation = [&](const NavigationRequest& r) {
    asked.push_back(r);
    return r.url.find("blocked") != std::string::npos ? NavigationDecision::cancel
                                                      : NavigationDecision::allow;
  };
  view->handlers().main_frame_response = [&](const std::string& url) {
    top_responses.push_back(url);
    return NavigationDecision::allow;
  };
  load("qmapp://localhost/start.html");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].main_frame, std::optional<bool>(true));  // a load started from code

  // The page tries to go to a cancelled URL: it stays where it is.
  ASSERT_TRUE(eval_json(*view, "(location.href = 'qmapp://localhost/blocked.html', 1)"));
  ASSERT_TRUE(run_until([&] {
    return std::any_of(asked.begin(), asked.end(),
                       [](auto& r) { return r.url == "qmapp://localhost/blocked.html"; });
  }));
  // Refused, and the page has been through its tasks since; a while for a load that went on.
  ASSERT_TRUE(round_trip(*view));
  pump(500ms);
  EXPECT_EQ(view->url(), "qmapp://localhost/start.html");

  // The iframe navigates: the policy hears of it without a main-frame claim, the view stays.
  ASSERT_TRUE(eval_json(*view,
                        "(document.getElementById('f').contentWindow.location.href ="
                        " 'qmapp://localhost/frame-target.html', 1)"));
  EXPECT_EQ(wait_for_json(*view, "document.getElementById('f').contentWindow.location.pathname",
                          "\"/frame-target.html\""),
            "\"/frame-target.html\"");
  auto frame_nav = std::find_if(asked.begin(), asked.end(), [](auto& r) {
    return r.url == "qmapp://localhost/frame-target.html";
  });
  ASSERT_NE(frame_nav, asked.end());
  EXPECT_NE(frame_nav->main_frame, std::optional<bool>(true));
  EXPECT_EQ(view->url(), "qmapp://localhost/start.html");
  // Only top documents reach the sure main-frame point.
  EXPECT_EQ(top_responses, (std::vector<std::string>{"qmapp://localhost/start.html"}));

  // A reload we start is the top document's load as well.
  const std::size_t before = asked.size();
  view->reload();
  ASSERT_TRUE(run_until([&] { return top_responses.size() == 2; }));
  ASSERT_GT(asked.size(), before);
  EXPECT_EQ(asked[before].url, "qmapp://localhost/start.html");
  EXPECT_EQ(asked[before].main_frame, std::optional<bool>(true));
}

TEST_F(GtkWebView, NewWindowRequestsReachTheHandler) {
  app_pages()["localhost/opener.html"] = {"<p>opener</p>"};
  app_pages()["localhost/popup.html"] = {"<title>popup</title><p>popup</p>"};
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::vector<NewWindowRequest> asked;
  std::string target = label + "-popup";
  view->handlers().new_window = [&](const NewWindowRequest& r) -> std::optional<NewWindowTarget> {
    asked.push_back(r);
    if (r.url.find("deny") != std::string::npos) return std::nullopt;
    platform().windows.create_window({.label = target, .title = "popup", .size = {400, 300}});
    return NewWindowTarget{target, {.label = target + "-v"}};
  };
  load("qmapp://localhost/opener.html");
  EXPECT_EQ(eval_json(*view, "window.open('qmapp://localhost/popup.html?deny') === null"), "true");
  ASSERT_TRUE(eval_json(*view, "(window.__w = window.open('qmapp://localhost/popup.html'), 1)"));
  ASSERT_TRUE(run_until([&] { return asked.size() == 2; }));
  EXPECT_EQ(asked[0].url, "qmapp://localhost/popup.html?deny");
  EXPECT_EQ(asked[1].url, "qmapp://localhost/popup.html");
  auto* popup = platform().windows.web_view(target + "-v");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->window_label(), target);
  EXPECT_TRUE(run_until([&] { return popup->title() == "popup"; }));
  EXPECT_EQ(popup->url(), "qmapp://localhost/popup.html");
  // The opener closes its pop-up: the owner hears of it and takes the window down.
  popup->handlers().close_requested = [&] { platform().windows.window(target)->destroy(); };
  ASSERT_TRUE(eval_json(*view, "(__w.close(), 1)"));
  EXPECT_TRUE(run_until([&] { return platform().windows.window(target) == nullptr; }));
}

// The size a page asks for in window.open is known once the new view is ready to show.
TEST_F(GtkWebView, NewWindowsLearnTheSizeTheirPageAskedFor) {
  app_pages()["localhost/sizes.html"] = {"<p>opener</p>"};
  app_pages()["localhost/sized.html"] = {"<p>sized</p>"};
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::vector<std::optional<Size>> ready;
  std::vector<std::string> created;  // views made, with what they had loaded by then
  int made = 0;
  view->handlers().new_window = [&](const NewWindowRequest&) -> std::optional<NewWindowTarget> {
    const std::string w = label + "-p" + std::to_string(++made);
    platform().windows.create_window({.label = w, .size = {200, 200}});
    NewWindowTarget t{w, {.label = w + "-v"}};
    t.created = [&](platform::WebView& v) { created.push_back(v.label() + " " + v.url()); };
    t.ready = [&, w](std::optional<Size> size) {
      ready.push_back(size);
      platform().windows.window(w)->destroy();  // the owner may drop it here
    };
    return t;
  };
  load("qmapp://localhost/sizes.html");
  ASSERT_TRUE(eval_json(
      *view, "(window.open('qmapp://localhost/sized.html', '', 'width=410,height=310'), 1)"));
  ASSERT_TRUE(run_until([&] { return ready.size() == 1; }));
  ASSERT_TRUE(eval_json(*view, "(window.open('qmapp://localhost/sized.html'), 1)"));
  ASSERT_TRUE(run_until([&] { return ready.size() == 2; }));
  EXPECT_EQ(ready[0], (std::optional<Size>(Size{410, 310})));
  EXPECT_EQ(ready[1], std::nullopt);
  // Each new view is handed over before it has loaded anything.
  EXPECT_EQ(created, (std::vector<std::string>{label + "-p1-v ", label + "-p2-v "}));
  EXPECT_EQ(platform().windows.window(label + "-p1"), nullptr);
}

TEST_F(GtkWebView, DownloadsLandWhereChosenAndATruncatedOneFails) {
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  auto attachment = [&](const std::string& name) {
    return TestResponse{
        .headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=\"" + name + "\""}},
        .body = body};
  };
  TestHttpServer server([&](const TestRequest& r) {
    if (r.path() == "/file.bin") return attachment("report.bin");
    if (r.path() == "/cut.bin") {
      auto cut = attachment("cut.bin");
      cut.cut_body_at = body.size() / 2;  // the connection closes half way
      return cut;
    }
    if (r.path() == "/page.html") return html("<p>saved page</p>");
    if (r.path() == "/taken.bin") return attachment("taken.bin");
    if (r.path() == "/link.bin") return attachment("link.bin");
    return TestResponse{.status = 404};
  });
  std::string dir = temp_dir() + "/downloads";
  fs::remove_all(dir);  // what an earlier repeat left
  fs::create_directories(dir);
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::map<std::string, DownloadDone> done;
  std::vector<DownloadStart> started;
  std::uint64_t progress = 0;
  view->handlers().download_started = [&](const DownloadStart& s) -> std::optional<std::string> {
    started.push_back(s);
    return dir + "/" + s.suggested_name;
  };
  view->handlers().download_progress = [&](const DownloadProgress& p) { progress = p.received; };
  view->handlers().download_done = [&](const DownloadDone& d) {
    done[fs::path(d.path).filename().string()] = d;
  };
  view->navigate(server.url("/file.bin"));
  ASSERT_TRUE(run_until([&] { return done.count("report.bin") > 0; }));
  EXPECT_TRUE(done["report.bin"].ok);
  EXPECT_EQ(done["report.bin"].path, dir + "/report.bin");
  EXPECT_EQ(slurp(dir + "/report.bin"), body);
  EXPECT_EQ(started.at(0).suggested_name, "report.bin");
  EXPECT_TRUE(started.at(0).user_gesture) << "a load the program started";
  EXPECT_GT(progress, 0u);

  view->navigate(server.url("/cut.bin"));
  ASSERT_TRUE(run_until([&] { return done.count("cut.bin") > 0; }));
  EXPECT_FALSE(done["cut.bin"].ok);

  // Asked for from code, a page that would show goes to a file all the same.
  view->download(server.url("/page.html"));
  ASSERT_TRUE(run_until([&] { return done.count("page.html") > 0; }));
  EXPECT_TRUE(done["page.html"].ok);
  EXPECT_EQ(slurp(dir + "/page.html"), "<p>saved page</p>");
  EXPECT_TRUE(started.back().user_gesture) << "asked for by the program";

  // A destination that holds something is never written, nor a link followed: the download
  // fails and both stay as they were.
  std::ofstream(dir + "/taken.bin") << "kept";
  fs::create_symlink(dir + "/outside.txt", dir + "/link.bin");
  for (const char* name : {"taken.bin", "link.bin"}) {
    view->navigate(server.url(std::string("/") + name));
    ASSERT_TRUE(run_until([&] { return done.count(name) > 0; })) << name;
    EXPECT_FALSE(done[name].ok) << name;
  }
  EXPECT_EQ(slurp(dir + "/taken.bin"), "kept");
  EXPECT_FALSE(fs::exists(dir + "/outside.txt"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.bin"));
}

TEST_F(GtkWebView, PrintsThePageToAPdfFile) {
  app_pages()["localhost/print.html"] = {"<h1>Quarterly report</h1><p>Printed page.</p>"};
  add({.label = label + "-v", .data = DataStore::ephemeral});
  load("qmapp://localhost/print.html");
  std::string path = temp_dir() + "/page.pdf";
  std::optional<std::pair<bool, std::string>> result;
  view->print_to_pdf(path, [&](bool ok, const std::string& err) { result.emplace(ok, err); });
  ASSERT_TRUE(run_until([&] { return result.has_value(); }));
  EXPECT_TRUE(result->first) << result->second;
  ASSERT_TRUE(fs::exists(path));
  EXPECT_GT(fs::file_size(path), 500u);
  EXPECT_EQ(slurp(path).substr(0, 5), "%PDF-");
}

// The print dialog answers how it went: no page is a failure, a dismissed dialog is none.
TEST_F(GtkWebView, InteractivePrintAnswersItsOutcome) {
  add({.label = label + "-v", .data = DataStore::ephemeral});
  const util::Status nothing = view->print_interactive();
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "There is no page to print.");

  app_pages()["localhost/print-dialog.html"] = {"<p>To the printer.</p>"};
  load("qmapp://localhost/print-dialog.html");
  // The dialog runs until it is answered; here it is dismissed as a person would.
  bool dismissed = false;
  const guint closer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        GList* tops = gtk_window_list_toplevels();
        bool found = false;
        for (GList* l = tops; l; l = l->next) {
          if (g_str_equal(G_OBJECT_TYPE_NAME(l->data), "GtkPrintUnixDialog") &&
              gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
            found = true;
          }
        }
        g_list_free(tops);
        *static_cast<bool*>(data) = found;
        return found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &dismissed);
  const util::Status shown = view->print_interactive();
  if (!dismissed) g_source_remove(closer);
  EXPECT_TRUE(dismissed);
  EXPECT_TRUE(shown.ok()) << shown.error();
}

// A web process that ends (here it is killed) takes its page down: the page is loaded again, and
// once that has happened three times within a minute an error page stands in for it.
TEST_F(GtkWebView, PageComesBackAfterItsWebProcessEnds) {
  app_pages()["localhost/alive.html"] = {"<title>alive</title><p id=p>alive</p>"};
  add({.label = label + "-v", .data = DataStore::ephemeral});
  load("qmapp://localhost/alive.html");
  const std::string fresh_page =
      "window.__before === undefined && document.getElementById('p').textContent";
  const std::string error_page =
      "document.querySelector('h1') && document.querySelector('h1')"
      ".textContent + ' ' + document.querySelector('a').href";
  for (int end = 1; end <= 4; ++end) {
    SCOPED_TRACE(end);
    ASSERT_EQ(eval_json(*view, "(window.__before = 1)"), "1");
    const std::vector<pid_t> pids = web_processes();
    ASSERT_FALSE(pids.empty());
    for (pid_t pid : pids) kill(pid, SIGKILL);
    if (end <= 3) {
      EXPECT_EQ(wait_for_json(*view, fresh_page, "\"alive\""), "\"alive\"");
    } else {
      EXPECT_EQ(wait_for_json(*view, error_page,
                              "\"This page stopped working qmapp://localhost/alive.html\""),
                "\"This page stopped working qmapp://localhost/alive.html\"");
      EXPECT_FALSE(screenshot("web-process-ended").empty());
    }
    EXPECT_EQ(view->url(), "qmapp://localhost/alive.html");
  }
}

// A second load asked before the view's first web process has answered (a tab opened on one
// address and sent to another at once) is the one the view shows: the engine would otherwise
// drop it now and then, and the view would stay blank and loading for good.
TEST_F(GtkWebView, ALoadAskedWhileTheFirstWebProcessStartsIsShown) {
  TestHttpServer pages([](const TestRequest& r) {
    return html("<title>" + r.path().substr(1) + "</title><p>" + r.path() + "</p>");
  });
  const struct {
    const char* name;
    const char* first;
    const char* second;
  } cases[] = {{"another address", "/first", "/second"}, {"the same address", "/same", "/same"}};
  // Fresh views, each starting a process of its own: the race is lost only now and then.
  for (int round = 0; round < 4; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
      add({.label = label + "-" + std::to_string(round) + c.first, .data = DataStore::ephemeral});
      std::vector<std::string> finished;
      view->handlers().load_finished = [&](const std::string& url) { finished.push_back(url); };
      view->navigate(pages.url(c.first));
      view->navigate(pages.url(c.second));
      ASSERT_TRUE(run_until([&] { return !finished.empty(); })) << view->url();
      EXPECT_EQ(finished, std::vector<std::string>{pages.url(c.second)});
      EXPECT_EQ(eval_json(*view, "document.title"), "\"" + std::string(c.second + 1) + "\"");
      EXPECT_FALSE(view->is_loading());
      ASSERT_TRUE(win->remove_web_view(view->label()));
    }
  }
}

// Views of one process group share web processes, as many to one as its bound allows: when a
// shared process ends, every view in it loads its page again, and the views of the group's
// other process keep theirs.
TEST_F(GtkWebView, ViewsOfAGroupShareBoundedProcessesAndAllComeBackWhenOneEnds) {
  app_pages()["localhost/group.html"] = {"<title>group</title><p id=p>in the group</p>"};
  const std::string group = label + "-group";
  platform().web.limit_process_group(group, 2);
  std::vector<std::string> labels;
  std::vector<platform::WebView*> views;
  for (int n = 0; n < 3; ++n) {
    labels.push_back(label + "-" + std::to_string(n));
    platform::Window* w = platform().windows.create_window(
        {.label = labels.back(), .title = labels.back(), .size = {400, 300}});
    ASSERT_NE(w, nullptr);
    views.push_back(w->add_web_view({.label = labels.back() + "-v", .process_group = group}));
    ASSERT_NE(views.back(), nullptr);
    view = views.back();
    load("qmapp://localhost/group.html");
    ASSERT_EQ(eval_json(*view, "(window.__before = " + std::to_string(n) + ")"), std::to_string(n));
  }
  // The first view's process ends as a crash would end it, for every page in it.
  webkit_web_view_terminate_web_process(
      WEBKIT_WEB_VIEW(static_cast<gtk::WebView*>(views[0])->widget()));
  const std::string fresh_page =
      "window.__before === undefined && document.getElementById('p').textContent";
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(wait_for_json(*views[n], fresh_page, "\"in the group\""), "\"in the group\"");
  }
  EXPECT_EQ(eval_json(*views[2], "window.__before"), "2");  // the group's second process
  for (const std::string& l : labels) platform().windows.window(l)->destroy();
}

// A view that asks for a spare process starts in one started ahead, so that its page loads
// without a web process of its own starting; the spare goes with the last view that could use
// it.
TEST_F(GtkWebView, AViewAskingForASpareStartsInAProcessStartedAhead) {
  TestHttpServer pages(page_at("/spare.html", "<title>spare</title>"));
  const auto spare_up = [](const std::set<int>& known) {
    std::set<int> started;
    EXPECT_TRUE(run_until([&] {
      for (int pid : web_processes())
        if (!known.count(pid)) started.insert(pid);
      return !started.empty();
    }));
    return started;
  };
  const auto known = [] {
    const std::vector<int> pids = web_processes();
    return std::set<int>(pids.begin(), pids.end());
  };
  const auto alive = [](const std::set<int>& pids) {
    for (int pid : web_processes())
      if (pids.count(pid)) return true;
    return false;
  };
  platform().web.set_spare_delay(0);
  ASSERT_NE(add({.label = label + "-a", .spare_process = true}), nullptr);
  const std::set<int> first = spare_up(known());
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(win->remove_web_view(label + "-a"));
  EXPECT_TRUE(run_until([&] { return !alive(first); })) << "the spare outlived its last user";

  const std::set<int> before = known();
  ASSERT_NE(add({.label = label + "-a", .spare_process = true}), nullptr);
  std::set<int> ahead = spare_up(before);
  ASSERT_FALSE(ahead.empty());
  ahead.insert(before.begin(), before.end());
  platform().web.set_spare_delay(600000);  // no next spare while the page loads
  ASSERT_NE(add({.label = label + "-b", .spare_process = true}), nullptr);
  load(pages.url("/spare.html"));
  EXPECT_EQ(eval_json(*view, "document.title"), "\"spare\"");
  for (int pid : web_processes()) EXPECT_TRUE(ahead.count(pid)) << "a process of its own";
}

TEST_F(GtkWebView, CookiesSetNativelyAreSeenByThePageAndListed) {
  TestHttpServer server(page_at("/c.html", "<p>cookies</p>"));
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::vector<bool> set;
  Cookie c{.name = "qm_session",
           .value = "s3cr3t",
           .domain = "127.0.0.1",
           .path = "/",
           .max_age = 3600,
           .same_site = Cookie::SameSite::lax};
  view->set_cookie(c, [&](bool ok) { set.push_back(ok); });
  Cookie secure{.name = "qm_secure", .value = "x", .domain = "127.0.0.1", .secure = true};
  view->set_cookie(secure, [&](bool ok) { set.push_back(ok); });
  ASSERT_TRUE(run_until([&] { return set.size() == 2; }));
  EXPECT_EQ(set, (std::vector<bool>{true, true}));
  load(server.url("/c.html"));
  EXPECT_EQ(eval_json(*view, "document.cookie"), "\"qm_session=s3cr3t\"");
  auto reqs = server.requests("/c.html");
  ASSERT_FALSE(reqs.empty());
  EXPECT_NE(reqs.back().header("Cookie").find("qm_session=s3cr3t"), std::string::npos);
  EXPECT_EQ(reqs.back().header("Cookie").find("qm_secure"), std::string::npos);  // plain http
  std::optional<std::vector<Cookie>> listed;
  view->cookies(server.url("/"), [&](std::vector<Cookie> l) { listed = std::move(l); });
  ASSERT_TRUE(run_until([&] { return listed.has_value(); }));
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "qm_session");
  EXPECT_EQ((*listed)[0].same_site, Cookie::SameSite::lax);
  ASSERT_TRUE((*listed)[0].max_age);
  EXPECT_GT(*(*listed)[0].max_age, 3500);
}

TEST_F(GtkWebView, ScriptsUserAgentZoomAndTitle) {
  app_pages()["localhost/t.html"] = {
      "<title>first</title><script>window.__seen = window.__init;</script>"};
  add({.label = label + "-v",
       .data = DataStore::ephemeral,
       .init_scripts = {"window.__init = 'early';"},
       .user_agent = "QmTest/1.0"});
  std::vector<std::string> titles;
  view->handlers().title_changed = [&](const std::string& t) { titles.push_back(t); };
  load("qmapp://localhost/t.html");
  EXPECT_EQ(eval_json(*view, "window.__seen"), "\"early\"");  // ran before the page's own
  EXPECT_EQ(eval_json(*view, "navigator.userAgent"), "\"QmTest/1.0\"");
  view->set_user_agent(view->user_agent() + " QuillMK-Desktop/1.4.3");
  EXPECT_EQ(view->user_agent(), "QmTest/1.0 QuillMK-Desktop/1.4.3");
  ASSERT_TRUE(eval_json(*view, "(document.title = 'second', 1)"));
  ASSERT_TRUE(run_until([&] { return !titles.empty() && titles.back() == "second"; }));
  EXPECT_EQ(view->title(), "second");
  view->set_zoom(1.5);
  EXPECT_DOUBLE_EQ(view->zoom(), 1.5);
  EXPECT_EQ(eval_json(*view, "(function(){ throw new Error('x'); })()"), std::nullopt);
  EXPECT_EQ(eval_json(*view, "undefined"), "null");
}

TEST_F(GtkWebView, PermissionRequestsAreAnsweredByTheHandler) {
  TestHttpServer server(page_at("/perm.html", "<p>permissions</p>"));
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::vector<std::pair<PermissionKind, std::string>> asked;
  PermissionAnswer answer = PermissionAnswer::deny;
  view->handlers().permission = [&](PermissionKind kind, const std::string& url) {
    asked.emplace_back(kind, url);
    return answer;
  };
  load(server.url("/perm.html"));
  const std::string ask = R"((window.__geo = null,
      navigator.geolocation.getCurrentPosition(() => __geo = 'position',
                                               e => __geo = 'error ' + e.code), 1))";
  ASSERT_TRUE(eval_json(*view, ask));
  EXPECT_EQ(wait_for_json(*view, "__geo", "\"error 1\""), "\"error 1\"");  // PERMISSION_DENIED
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, PermissionKind::geolocation);
  EXPECT_EQ(asked[0].second, server.url("/perm.html"));
  // Allowed, the request gets past the permission step (there is no position to have here).
  answer = PermissionAnswer::allow;
  load(server.url("/perm.html?again"));  // the engine keeps a page's answer until it reloads
  ASSERT_TRUE(eval_json(*view, ask));
  ASSERT_TRUE(run_until([&] { return eval_json(*view, "__geo").value_or("null") != "null"; }));
  EXPECT_NE(eval_json(*view, "__geo"), "\"error 1\"");
  EXPECT_EQ(asked.size(), 2u);
}

// Redirects of the top document's main resource are reported; a frame's never are.
TEST_F(GtkWebView, MainResourceRedirectsAreReported) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/hop" || r.path() == "/frame-hop")
      return TestResponse{.status = 302, .headers = {{"Location", r.path() + "-end"}}};
    if (r.path() == "/hop-end") return html(R"(<iframe src="/frame-hop"></iframe>)");
    return html("<p>end</p>");
  });
  add({.label = label + "-v", .data = DataStore::ephemeral});
  std::vector<std::string> redirected;
  view->handlers().load_redirected = [&](const std::string& url) { redirected.push_back(url); };
  load(server.url("/hop"));
  ASSERT_TRUE(run_until([&] { return !server.requests("/frame-hop-end").empty(); }));
  // The frame has loaded in the page; a while for a report of its redirect on its way.
  const std::string frame = "document.querySelector('iframe').contentDocument";
  EXPECT_EQ(wait_for_json(*view, frame + " && " + frame + ".readyState", "\"complete\""),
            "\"complete\"");
  ASSERT_TRUE(round_trip(*view));
  pump(300ms);
  EXPECT_EQ(redirected, std::vector<std::string>{server.url("/hop-end")});
}

// "engine_default" leaves the request to the engine, which denies it without a prompt.
TEST_F(GtkWebView, DefaultPermissionAnswersAreTheEnginesOwn) {
  TestHttpServer server(page_at("/default.html", "<p>default</p>"));
  add({.label = label + "-v", .data = DataStore::ephemeral});
  int asked = 0;
  view->handlers().permission = [&](PermissionKind, const std::string&) {
    ++asked;
    return PermissionAnswer::engine_default;
  };
  load(server.url("/default.html"));
  ASSERT_TRUE(eval_json(*view, R"((window.__geo = null,
      navigator.geolocation.getCurrentPosition(() => __geo = 'position',
                                               e => __geo = 'error ' + e.code), 1))"));
  EXPECT_EQ(wait_for_json(*view, "__geo", "\"error 1\""), "\"error 1\"");
  EXPECT_EQ(asked, 1);
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)));
  g_list_free(tops);
}

// The native prompt behind "ask": the person's answer decides.
TEST_F(GtkWebView, AskedPermissionsGoToTheNativePrompt) {
  TestHttpServer server(page_at("/ask.html", "<p>ask</p>"));
  add({.label = label + "-v", .data = DataStore::ephemeral});
  view->handlers().permission = [](PermissionKind, const std::string&) {
    return PermissionAnswer::ask;
  };
  auto find_prompt = []() -> GtkWidget* {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found = GTK_WIDGET(l->data);
    g_list_free(tops);
    return found;
  };
  const std::string ask = R"((window.__geo = null,
      navigator.geolocation.getCurrentPosition(() => __geo = 'position',
                                               e => __geo = 'error ' + e.code), 1))";
  for (int response : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT}) {
    load(server.url("/ask.html?" + std::to_string(response)));
    ASSERT_TRUE(eval_json(*view, ask));
    GtkWidget* prompt = nullptr;
    ASSERT_TRUE(run_until([&] { return (prompt = find_prompt()) != nullptr; }, 20s));
    gchar* text = nullptr;
    g_object_get(prompt, "text", &text, nullptr);
    EXPECT_EQ(
        std::string(text ? text : ""),
        "Allow http://127.0.0.1:" + std::to_string(server.port()) + " to know your location?");
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(prompt), response);
    ASSERT_TRUE(run_until([&] { return eval_json(*view, "__geo").value_or("null") != "null"; }));
    if (response == GTK_RESPONSE_REJECT)
      EXPECT_EQ(eval_json(*view, "__geo"), "\"error 1\"");
    else
      EXPECT_NE(eval_json(*view, "__geo"), "\"error 1\"");
    EXPECT_EQ(find_prompt(), nullptr);
  }
}

TEST_F(GtkWebView, CertificatesOfTheTrustedAuthorityAreAcceptedForTheirHost) {
#ifndef QM_STANDIN_DIR
  GTEST_SKIP() << "release builds trust the system store alone";
#else
  const std::string dir = QM_STANDIN_DIR;
  // The stand-in service's certificate, made for localhost.
  TestHttpServer server(page_at("/secure.html", "<title>secure</title>"), /*tls=*/true);
  const std::string page = server.url("/secure.html", "localhost");
  add({.label = label + "-v", .data = DataStore::ephemeral});
  // Not trusted yet, the engine refuses the page; once trusted (by an earlier repeat of this
  // test), there is no refusal left to see.
  if (!takes_standin_certificate(*view, page)) {
    // The refused load finishes, then the engine's error page loads as a load of its own; a
    // navigation started before that page is in would give way to it.
    int failed = 0, finished_after_failure = 0;
    view->handlers().load_failed = [&](const std::string&) { ++failed; };
    view->handlers().load_finished = [&](const std::string&) {
      if (failed) ++finished_after_failure;
    };
    view->navigate(page);
    ASSERT_TRUE(run_until([&] { return finished_after_failure >= 2; }, 30s));
    EXPECT_NE(view->title(), "secure");
    view->handlers() = {};
  }
  ASSERT_TRUE(platform().web.trust_authority(dir + "/ca.pem"));
  EXPECT_FALSE(platform().web.trust_authority(dir + "/missing.pem"));
  // The refused load's error page may still come and replace a load started now.
  EXPECT_TRUE(load_until_title(*view, page, "secure")) << view->title();
  EXPECT_EQ(view->url(), page);
  EXPECT_GE(server.requests("/secure.html").size(), 1u);
#endif
}

}  // namespace
}  // namespace qm::platform::gtk::testing
