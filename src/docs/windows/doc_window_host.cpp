/*
 * Opens documents in windows or tabs on a waiting page, then moves them to the service page or the
 * local host's page. build_doc records the document in the shared open documents, take_route picks
 * the route, and ServerRoutes or the engine status later drives the view onward. State lives in
 * docs_.open_docs and is read in short locked scopes that end before calls into the engine, tabs
 * or windows. Views are looked up again by label whenever posted work runs, since the document may
 * have closed meanwhile. When a window is destroyed, its records are removed first and the
 * resources they held released after.
 */
#include "docs/windows/doc_window_host.h"

#include <algorithm>

#include "docs/page/page_commands.h"
#include "docs/state/doc_paths.h"
#include "docs/state/doc_title.h"
#include "docs/state/random_token.h"
#include "docs/windows/page_messages.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/web_context.h"
#include "services/cookies/main_cookies.h"

namespace qm::docs {
namespace {

constexpr char kOfferTitle[] = "Edit documents offline?";
constexpr char kOfferText[] =
    "Quillmark Docs can edit Word, Excel and PowerPoint files right here on this computer, with "
    "or without an internet connection. Local files then never leave this computer.\n\nThis "
    "needs the Offline Editing Pack (about 440 MB, downloaded once from Quillmark).";

}  // namespace

// The answer comes through `done`: at once with false when "main" has no view, otherwise from the
// cookie callback after the jar for the service's root path has been searched. Callers must
// therefore not count on `done` running later than this call.
void share_session_cookie(platform::WindowManager& windows, const std::string& service_origin,
                          std::function<void(bool)> done) {
  platform::WebView* main = windows.web_view("main");
  if (!main) {
    done(false);
    return;
  }
  main->cookies(service_origin + "/", [done = std::move(done)](std::vector<platform::Cookie> jar) {
    done(std::any_of(jar.begin(), jar.end(), [](const platform::Cookie& c) {
      return c.name == services::kSessionCookieName;
    }));
  });
}

DocWindowHost::DocWindowHost(Docs& docs, Links links, std::shared_ptr<HealthCheck> health,
                             std::unique_ptr<util::StoppableClock> clock)
    : docs_(docs), links_(std::move(links)), routes_(*this, std::move(health), std::move(clock)) {
  // The limit applies to each group separately, so service documents and local documents never
  // count against each other's eight.
  for (const char* group : {kServiceDocsGroup, kLocalDocsGroup})
    links_.platform.web.limit_process_group(group, kDocsPerWebProcess);
}

bool DocWindowHost::create_doc_window(const DocSource& source, const std::string& name,
                                      const std::string& ext,
                                      const std::optional<std::string>& cloud_copy_of) {
  return build_doc(source, name, ext, cloud_copy_of, false);
}

bool DocWindowHost::create_held_doc_window(const DocSource& source, const std::string& name,
                                           const std::string& ext) {
  return build_doc(source, name, ext, std::nullopt, true);
}

// The waiting page was built with the route "server", so that outcome needs no message here:
// take_route has already started the probe. The other two routes must be told to the page.
void DocWindowHost::release_held(const std::string& label) {
  DocSource source;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    // Clearing the flag under the same lock as the test makes a second release a no-op, so a
    // document cannot take two routes. The source is copied out because take_route locks the open
    // documents again.
    if (it == open->end() || !it->second.awaiting_gate) return;
    it->second.awaiting_gate = false;
    source = it->second.source;
  }
  // The waiting page shows the connecting text meanwhile; it now goes where it would have gone.
  const std::string route = take_route(label, source);
  if (route == "local") {
    send_local_route(label, links_.host.local_doc_url());
  } else if (route == "wait") {
    eval_in(label, engine_message_call(route_wait_message(links_.engine.engine_status_json())));
  }
}

// The record must already be in the open documents, as the engine's choice is noted on it. A
// service document skips the engine and goes straight to the probe; a document that has gone
// returns "server" without starting anything.
std::string DocWindowHost::take_route(const std::string& label, const DocSource& source) {
  std::string route = "server";
  if (!source.is_service()) {
    const engine::DocRoute r = links_.engine.doc_route();
    {
      auto open = docs_.open_docs.lock();
      auto it = open->find(label);
      if (it == open->end()) return route;
      // These two flags steer later calls: watch_service ignores a document with either one set,
      // and on_engine_status picks up the waiting ones.
      it->second.local_engine = r == engine::DocRoute::local;
      it->second.waiting = r == engine::DocRoute::wait_install || r == engine::DocRoute::wait_offer;
    }
    if (r == engine::DocRoute::local) {
      route = "local";
      acquire_engine_for(label);
    } else if (r == engine::DocRoute::wait_install) {
      route = "wait";
      links_.engine.start_pack_install();
    } else if (r == engine::DocRoute::wait_offer) {
      route = "wait";
      // Posted rather than called, so the question does not open in the middle of building the
      // window.
      links_.platform.loop.post([this] { offer_offline_editing(); });
    }
  }
  if (route == "server") routes_.start(label);
  return route;
}

// Order matters: handle, record, route, then view. The handle comes first so that a failed token
// leaves no record behind, and the route must be known before the view exists because it is
// written into the waiting page's configuration and selects the process group.
bool DocWindowHost::build_doc(const DocSource& source, const std::string& name,
                              const std::string& ext,
                              const std::optional<std::string>& cloud_copy_of, bool held) {
  auto handle = random_hex_token(16);
  if (!handle) {
    show_message(kCantOpenDocumentTitle, handle.error());
    return false;
  }
  const std::string label = docs_.next_doc_label();
  OpenDoc doc;
  doc.handle = *handle;
  doc.name = name;
  doc.ext = ext;
  doc.source = source;
  doc.cloud_copy_of = cloud_copy_of;
  doc.awaiting_gate = held;
  const std::string title = doc_window_title(doc);
  const bool local_page =
      source.kind == DocSource::Kind::local && path_extension_lower(source.path) != "qmcache";
  (*docs_.open_docs.lock())[label] = doc;

  // A held document shows the connecting text and takes no route yet.
  const std::string route = held ? "server" : take_route(label, source);
  const std::string local_url = links_.host.local_doc_url();

  const std::string page = links_.app_origin + "/docwait.html";
  // The waiting page gets its name, route and local address before it loads, so a document that is
  // ready for the local host can go there without a further message.
  const std::string wait_config =
      docwait_init_script(title_base_name(title), local_page, route, local_url);
  const std::string process = doc_process_group(route);
  // A false answer from the tabbed windows is not an error: the code falls through and builds a
  // separate window from the same label, page and scripts.
  if (docs_.prefer_tabs &&
      links_.tabs.place_in_tab_window(
          {label, page, title, {wait_config}, {links_.script.doc_window_script(*handle)}, process},
          *this)) {
    if (platform::WebView* view = view_of(label)) retry_failed_document_page(label, *view);
    return true;
  }

  // A window of its own gets what a tab takes from its tabbed window: size, position and a menu
  // bar registered under the document's label.
  DocWindowSpec spec;
  spec.label = label;
  spec.url = page;
  spec.title = title;
  spec.size = kDocWindowSize;
  spec.min_size = kDocWindowMin;
  spec.position = next_to_focused_document();
  spec.before_bridge = {wait_config};
  spec.after_bridge = {links_.script.doc_window_script(*handle)};
  spec.process_group = process;
  util::Result<platform::Window*> built = links_.shell.build_doc_window(spec, *this);
  if (!built) {
    docs_.open_docs.lock()->erase(label);
    show_message(kCantOpenDocumentTitle, window_not_built_text(built.error()));
    return false;
  }
  platform::Window* window = *built;
  window->set_menu_bar(links_.menus.doc_menu_bar(label));
  if (platform::WebView* view = view_of(label)) retry_failed_document_page(label, *view);
  window->focus();
  return true;
}

// Installs the load-failure handler on the document's view. It reacts only to the service's
// document page and the local page; a failure of another address, the waiting page included, is
// ignored, which keeps it from looping on its own fallback.
void DocWindowHost::retry_failed_document_page(const std::string& label, platform::WebView& view) {
  const std::string page = links_.service_origin + "/desktop/doc";
  view.handlers().load_failed = [this, label, page](const std::string& url) {
    const bool local = url == links_.host.local_doc_url();
    if (url != page && !local) return;
    // The engine lost the load (it ends a network process that stops answering, and every load
    // under way with it): back to the waiting page, and the route starts over, later each time.
    const int failures = ++failed_page_loads_[label];
    // The pause doubles with each failure and the shift stops at 4: the first failure waits
    // kFirstRetrySeconds, the third four times that, the fifth and later sixteen times, all capped
    // by kMaxRetrySeconds. The count is kept until the window is destroyed, so a successful load
    // in between does not shorten the next pause.
    const int delay = std::min(kFirstRetrySeconds << std::min(failures - 1, 4), kMaxRetrySeconds);
    if (local) {
      // The local host turned the page away (all its places taken for a moment): the waiting
      // page, which goes on to the local page again, after the same growing pause.
      links_.platform.loop.add_timer(static_cast<unsigned>(delay) * 1000, false, [this, label] {
        if (platform::WebView* v = view_of(label)) v->navigate(links_.app_origin + "/docwait.html");
      });
      return;
    }
    // After the engine's own error page has started, which this load replaces.
    links_.platform.loop.post([this, label] {
      if (platform::WebView* v = view_of(label)) v->navigate(links_.app_origin + "/docwait.html");
    });
    // The waiting page is shown right away while the probe holds back for the delay; the local
    // branch instead delays the navigation itself, as it has no probe.
    routes_.start(label, std::chrono::seconds(delay));
  };
}

// Cascades a new window from the focused document window: one at (100, 80) puts the next at (128,
// 108). With no document window focused the position stays empty and the spec carries none.
std::optional<platform::Point> DocWindowHost::next_to_focused_document() {
  for (const platform::WindowInfo& info : links_.platform.windows.windows()) {
    if (!info.focused || !info.label.starts_with(kDocPrefix)) continue;
    if (platform::Window* w = links_.platform.windows.window(info.label)) {
      // Window positions are logical pixels on this toolkit already.
      const platform::Point p = w->position();
      return platform::Point{p.x + kNewWindowOffset, p.y + kNewWindowOffset};
    }
  }
  return std::nullopt;
}

// Returns nullptr for a document that is no longer open, or whose window has gone. The label is
// copied out so that the window lookup runs without the lock.
platform::Window* DocWindowHost::doc_window_of(const std::string& label) {
  std::optional<std::string> tab_window;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return nullptr;
    tab_window = it->second.tab_window;
  }
  return links_.platform.windows.window(tab_window.value_or(label));
}

void DocWindowHost::focus_document(const std::string& label) {
  platform::Window* w = doc_window_of(label);
  if (!w) return;
  // A window label that differs from the document's means the document is a tab, which has to
  // become the active one before its window is raised.
  if (w->label() != label) links_.tabs.activate_doc_tab(w->label(), label);
  w->unminimize();
  w->show();
  w->focus();
}

void DocWindowHost::show_message(const std::string& title, const std::string& text) {
  links_.platform.dialogs.message(
      {.title = title, .text = text, .kind = platform::MessageKind::error}, [](auto) {});
}

DocNavVerdict DocWindowHost::navigation(const platform::NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  // An address that does not parse is treated as a blocked place, here and in new_window, so the
  // verdict functions always get a definite place.
  const UrlPlace place = url ? links_.shell.place_of(*url) : UrlPlace::blocked;
  return doc_navigation_verdict(request, links_.host, place);
}

DocNavVerdict DocWindowHost::new_window(const platform::NewWindowRequest& request) {
  const auto url = util::Url::parse(request.url);
  return doc_new_window_verdict(request, url ? links_.shell.place_of(*url) : UrlPlace::blocked);
}

bool DocWindowHost::is_open(const std::string& label) {
  return docs_.open_docs.lock()->contains(label);
}

void DocWindowHost::service_reachable(const std::string& label) {
  // The probe may call from any thread, while views belong to the UI thread. The view is looked up
  // twice because the cookie answer arrives later, and the document can close in between.
  links_.platform.loop.post([this, label] {
    if (!view_of(label)) return;
    share_session_cookie(links_.platform.windows, links_.service_origin, [this, label](bool) {
      // Signed in or not, the document page decides what to show.
      if (platform::WebView* view = view_of(label)) {
        view->navigate(links_.service_origin + "/desktop/doc");
      }
    });
  });
}

// Tells the waiting page whether the offline pack is installed and how many seconds remain until
// the next try, so it can word its text accordingly.
void DocWindowHost::service_unreachable(const std::string& label, int retry_s) {
  const std::string message = route_offline_message(links_.engine.pack_installed(), retry_s);
  eval_in(label, engine_message_call(message));
}

void DocWindowHost::service_answered(const std::string& label, bool reachable) {
  doc_eval_cmd(label, to_page::online(reachable));
}

void DocWindowHost::watch_service(const std::string& label) {
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    // A document on the local host or still waiting for the engine does not depend on the service,
    // so no probe is started for it.
    if (it == open->end() || it->second.local_engine || it->second.waiting) return;
  }
  routes_.watch(label);
}

void DocWindowHost::doc_eval_cmd(const std::string& label, const std::string& command_json) {
  eval_in(label, doc_eval_call(command_json));
}

// Label and script are captured by value because the work runs after this call returns. Scripts
// for a view that has closed by then are dropped silently.
void DocWindowHost::eval_in(const std::string& label, const std::string& script) {
  links_.platform.loop.post([this, label, script] {
    if (platform::WebView* view = view_of(label)) view->eval(script);
  });
}

void DocWindowHost::send_local_route(const std::string& label, const std::string& url) {
  // The script evaluates to true only when the page's receiver exists and was called, which lets
  // the callback tell delivery from a page that has not loaded yet.
  const std::string script = "typeof window.__qmEngine==='function'?(window.__qmEngine(" +
                             route_local_message(url) + "),true):false";
  links_.platform.loop.post([this, label, url, script] {
    platform::WebView* view = view_of(label);
    if (!view) return;
    // The pack may be ready before the waiting page has loaded: the view then goes itself.
    view->eval(script, [this, label, url](std::optional<std::string> delivered) {
      // An empty result, such as from a failed evaluation, also differs from "true" and so leads
      // to direct navigation.
      if (delivered == "true") return;
      if (platform::WebView* v = view_of(label)) v->navigate(url);
    });
  });
}

platform::WebView* DocWindowHost::view_of(const std::string& label) {
  return links_.platform.windows.web_view(label);
}

// Takes the engine at most once per document, however often the route is chosen: engine_held is
// set under the lock, and only the call that found it clear acquires. release_doc_resources relies
// on this to give back exactly one use.
void DocWindowHost::acquire_engine_for(const std::string& label) {
  bool take = false;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    take = !it->second.engine_held;
    it->second.engine_held = true;
  }
  if (take) links_.engine.acquire_engine();
}

// Handles a tabbed window, which takes all its documents with it, and a single document window.
// Removing the records before releasing makes a repeated call harmless, since it finds nothing
// left to release.
void DocWindowHost::on_doc_window_destroyed(const std::string& label) {
  failed_page_loads_.erase(label);
  std::vector<OpenDoc> removed;
  if (label.starts_with(kDocTabsPrefix)) {
    std::optional<TabWindow> tabs;
    {
      auto windows = docs_.tab_windows.lock();
      if (auto it = windows->find(label); it != windows->end()) {
        // The tab list is moved out and its lock dropped before the open documents are locked, so
        // the two locks are never held together here.
        tabs = std::move(it->second);
        windows->erase(it);
      }
    }
    if (!tabs) return;
    for (const std::string& doc : tabs->docs) failed_page_loads_.erase(doc);
    auto open = docs_.open_docs.lock();
    for (const std::string& doc : tabs->docs) {
      if (auto it = open->find(doc); it != open->end()) {
        removed.push_back(std::move(it->second));
        open->erase(it);
      }
    }
  } else if (label.starts_with(kDocPrefix)) {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) {
      removed.push_back(std::move(it->second));
      open->erase(it);
    }
  }
  // Runs after the lock on the open documents has ended, because releasing calls into the local
  // host and the engine.
  for (const OpenDoc& doc : removed) release_doc_resources(doc);
}

void DocWindowHost::release_doc_resources(const OpenDoc& doc) {
  links_.host.drop_files_for_handle(doc.handle);
  if (doc.engine_held) links_.engine.release_engine();
}

// A tab has no title bar of its own, so its change goes to the tab bar, which also derives the
// window's title from the active tab.
void DocWindowHost::refresh_doc_title(const std::string& label) {
  std::string title;
  std::optional<std::string> tab_window;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    title = doc_window_title(it->second);
    tab_window = it->second.tab_window;
  }
  if (tab_window) {
    links_.tabs.refresh_tab_bar(*tab_window);
  } else if (platform::Window* w = links_.platform.windows.window(label)) {
    w->set_title(title);
  }
}

void DocWindowHost::toggle_fullscreen(const std::string& label) {
  if (platform::Window* w = doc_window_of(label)) {
    w->set_fullscreen(!w->is_fullscreen());
  }
}

void DocWindowHost::close_window(const std::string& label) {
  if (platform::Window* w = links_.platform.windows.window(label)) w->close();
}

void DocWindowHost::on_engine_status() {
  // Works on a snapshot of labels, since the loop changes the waiting flags. Route and status are
  // read once, so all documents in this pass get the same answer.
  const std::vector<std::string> waiting = docs_.waiting_doc_labels();
  if (waiting.empty()) return;
  const engine::DocRoute route = links_.engine.doc_route();
  const std::string status = links_.engine.engine_status_json();
  for (const std::string& label : waiting) {
    // A document without a view keeps its waiting flag and is considered again at the next status
    // change.
    if (!view_of(label)) continue;
    switch (route) {
      case engine::DocRoute::local: {
        {
          auto open = docs_.open_docs.lock();
          if (auto it = open->find(label); it != open->end()) {
            it->second.local_engine = true;
            it->second.waiting = false;
          }
        }
        // The engine is taken before the page is sent to the local host, so it is already held for
        // this document when the page loads.
        acquire_engine_for(label);
        send_local_route(label, links_.host.local_doc_url());
        break;
      }
      case engine::DocRoute::server: {
        {
          auto open = docs_.open_docs.lock();
          // Clearing the flag takes the document out of later passes and lets watch_service accept
          // it.
          if (auto it = open->find(label); it != open->end()) it->second.waiting = false;
        }
        eval_in(label, engine_message_call(route_server_message()));
        routes_.start(label);
        break;
      }
      case engine::DocRoute::wait_install:
      case engine::DocRoute::wait_offer:
        eval_in(label, engine_message_call(route_wait_message(status)));
        break;
    }
  }
}

void DocWindowHost::push_session_state(offline::OfflineDocsState& offline) {
  const std::string session = offline.offline_session_json();
  const std::string sync = offline.offline_sync_text();
  for (const auto& [label, is_copy] : docs_.doc_copy_flags()) {
    if (is_copy) {
      {
        auto open = docs_.open_docs.lock();
        if (auto it = open->find(label); it != open->end()) {
          // Only cloud copies show sync progress in their title. "All synced" removes the suffix;
          // any other text becomes the suffix unchanged. The lock ends before refresh_doc_title,
          // which takes it again.
          it->second.title_suffix =
              sync == "All synced" ? std::nullopt : std::optional<std::string>(sync);
        }
      }
      refresh_doc_title(label);
    }
    doc_eval_cmd(label, to_page::session(session));
  }
}

void DocWindowHost::offer_offline_editing() {
  // exchange returns the previous value, so while one offer is showing, further calls return here.
  // Several waiting documents thus lead to a single question.
  if (offer_open_.exchange(true)) return;
  links_.platform.dialogs.message({.title = kOfferTitle,
                                   .text = kOfferText,
                                   .kind = platform::MessageKind::question,
                                   .buttons = {"Download Pack", "Use Quillmark Server"}},
                                  [this](std::optional<std::size_t> button) {
                                    offer_open_ = false;
                                    // Only the first button, index 0, chooses the pack. The second
                                    // button and a dialog closed without a choice both pass false.
                                    links_.engine.choose_mode(button == std::size_t{0});
                                  });
}

}  // namespace qm::docs
