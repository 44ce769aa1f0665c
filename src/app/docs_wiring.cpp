/*
 * Joins the document windows to the shell, the offline state and the engine. Window and view
 * requests become shell specs whose navigation callbacks ask the document policy and translate its
 * verdict. ProgramDocs builds the documents program on top of these, then subscribes it to offline
 * events and engine status, and its destructor undoes those links before any member goes.
 */
#include "app/docs_wiring.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "app/process_facts.h"
#include "build_settings.h"
#include "shell/shortcuts/shortcuts.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/open_external.h"
#include "shell/windows/url_rules.h"

namespace qm::app {
namespace {

// Turns a document verdict into the shell's decision. Only the verdict for opening outside carries
// a parsed URL; a refusal, or a value outside the enum, falls through to cancel.
shell::NavigationDecision decision_of(docs::DocNavVerdict verdict, const std::string& url) {
  switch (verdict) {
    case docs::DocNavVerdict::allow:
      return {shell::NavigationAction::allow, std::nullopt, std::nullopt};
    case docs::DocNavVerdict::open_outside:
      return {shell::NavigationAction::open_external, util::Url::parse(url), std::nullopt};
    case docs::DocNavVerdict::refuse:
      break;
  }
  return {shell::NavigationAction::cancel, std::nullopt, std::nullopt};
}

}  // namespace

// The document policies as the shell's app windows carry them out.
shell::AppWindowSpec app_spec(std::string label, std::string url, std::vector<std::string> before,
                              std::vector<std::string> after, docs::DocWindowPolicy& policy) {
  // Fills in what windows and views have in common. The policy is captured by reference, so it has
  // to live as long as the window or view built from the spec can still navigate.
  shell::AppWindowSpec s;
  s.label = std::move(label);
  s.url = std::move(url);
  s.scripts_before_bridge = std::move(before);
  s.extra_init_scripts = std::move(after);
  s.navigation = [&policy](const platform::NavigationRequest& r) {
    return decision_of(policy.navigation(r), r.url);
  };
  s.new_window = [&policy](const platform::NewWindowRequest& r) {
    return decision_of(policy.new_window(r), r.url);
  };
  return s;
}

util::Result<platform::Window*> AppDocsShell::build_doc_window(const docs::DocWindowSpec& spec,
                                                               docs::DocWindowPolicy& policy) {
  shell::AppWindowSpec s =
      app_spec(spec.label, spec.url, spec.before_bridge, spec.after_bridge, policy);
  // The title, sizes and position belong to a window of its own; a view added to an existing
  // window takes bounds instead.
  s.title = spec.title;
  s.size = spec.size;
  s.min_size = spec.min_size;
  s.position = spec.position;
  s.process_group = spec.process_group;
  return shell::build_app_window_or_why(app_, s);
}

platform::WebView* AppDocsShell::add_doc_view(platform::Window& window,
                                              const docs::DocViewSpec& spec,
                                              docs::DocWindowPolicy& policy) {
  shell::AppWindowSpec s =
      app_spec(spec.label, spec.url, spec.before_bridge, spec.after_bridge, policy);
  s.process_group = spec.process_group;
  return shell::add_app_view(app_, window, s, spec.bounds);
}

void AppDocsShell::set_doc_tabs(bool on) {
  shell::set_doc_tabs(app_, on);
}

// Maps the shell's class of a URL to the documents' own enum, so they need not know the shell's.
// Blocked, and a value not listed, come out as blocked.
docs::UrlPlace AppDocsShell::place_of(const util::Url& url) {
  switch (shell::classify_url(url)) {
    case shell::UrlClass::InApp:
      return docs::UrlPlace::in_app;
    case shell::UrlClass::External:
      return docs::UrlPlace::outside;
    case shell::UrlClass::Blocked:
      break;
  }
  return docs::UrlPlace::blocked;
}

void AppDocsShell::open_url_external(const util::Url& url) {
  shell::open_url_external(app_, url);
}

void AppDocsShell::navigate_main(const std::string& route) {
  shell::navigate_main(app_, route);
}

void AppDocsShell::open_signin() {
  shell::navigate_main(app_, shell::signin_route("/home"));
}

// Members are built in the order the class declares them, not the order written here. The program
// takes references to the shell adapter and the cookie store, so both are declared before it; the
// subscriptions come last, because an event may call into the program. A release build does not
// read the timeout variable at all.
ProgramDocs::ProgramDocs(shell::ShellApp& app, ProgramOffline& offline, ProgramEngine& engine,
                         DocRecords& records)
    : shell(app),
      cookies(app.platform.loop, app.platform.windows),
      program({.app = app,
               .shell = shell,
               .gate = offline.program,
               .host = engine.host,
               .offline = offline.program,
               .copies = offline.program.copies(),
               .answers = offline.program.doc_answers(),
               .cookies = cookies,
               .engine = engine.program,
               .state = records.docs,
               .data_dir = data_folder(),
               .health = nullptr,
               .clock = nullptr,
               .ai_timeout = build::kRelease
                                 ? docs::kAssistantTimeout
                                 : assistant_timeout_from(std::getenv("QM_DOCS_AI_TIMEOUT_MS"))}),
      offline_(offline.program),
      engine_(engine.program),
      offline_events_(program),
      offline_subscription_(offline_.subscribe(offline_events_)),
      engine_subscription_(engine_.subscribe_status([this] { program.on_engine_status(); })) {
  // Done in the body, once the program and both subscriptions exist, since the offline state may
  // call the actions from here on.
  offline_.set_document_actions(&program);
}

// The body runs before the members are destroyed, so the offline state and the engine let go of
// the program and the event adapter while both still exist. Both must therefore outlive this
// object.
ProgramDocs::~ProgramDocs() {
  offline_.set_document_actions(nullptr);
  engine_.unsubscribe_status(engine_subscription_);
  offline_.unsubscribe(offline_subscription_);
}

// Takes the text only if all of it is a positive number: "1500" gives 1500 ms, while "1500ms"
// stops at the m, "-5" is not above zero, and an empty or overflowing value sets an error. Those,
// and null for an unset variable, give the default.
std::chrono::milliseconds assistant_timeout_from(const char* ms) {
  long long value = 0;
  if (ms) {
    const char* end = ms + std::strlen(ms);
    auto [p, ec] = std::from_chars(ms, end, value);
    if (ec == std::errc() && p == end && value > 0) return std::chrono::milliseconds(value);
  }
  return docs::kAssistantTimeout;
}

}  // namespace qm::app
