#include "app/docs_wiring.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "build_settings.h"
#include "config/app_folders.h"
#include "shell/shortcuts/shortcuts.h"
#include "shell/tray/app_tray.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/open_external.h"
#include "shell/windows/url_rules.h"

namespace qm::app {
namespace {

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

std::optional<std::filesystem::path> data_folder() {
  if (auto folders = config::app_folders()) return folders->data;
  return std::nullopt;
}

// The document policies as the shell's app windows carry them out.
shell::AppWindowSpec app_spec(std::string label, std::string url, std::vector<std::string> before,
                              std::vector<std::string> after, docs::DocWindowPolicy& policy) {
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
  s.title = spec.title;
  s.size = spec.size;
  s.min_size = spec.min_size;
  util::Result<platform::Window*> built = shell::build_app_window_or_why(app_, s);
  if (built && spec.position) (*built)->set_position(*spec.position);
  return built;
}

platform::WebView* AppDocsShell::add_doc_view(platform::Window& window,
                                              const docs::DocViewSpec& spec,
                                              docs::DocWindowPolicy& policy) {
  return shell::add_app_view(
      app_, window, app_spec(spec.label, spec.url, spec.before_bridge, spec.after_bridge, policy),
      spec.bounds);
}

void AppDocsShell::set_doc_tabs(bool on) {
  shell::set_doc_tabs(app_, on);
}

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

ProgramDocs::ProgramDocs(shell::ShellApp& app, offline::OfflineRuntime& gate,
                         offline::OfflineDocsState& offline, offline::OfflineCopies& copies,
                         offline::OfflineDocAnswers& answers, engine::DocEngine& engine,
                         offline::LocalDocHost& host)
    : shell(app),
      cookies(app.platform.loop, app.platform.windows),
      program({.app = app,
               .shell = shell,
               .gate = gate,
               .host = host,
               .offline = offline,
               .copies = copies,
               .answers = answers,
               .cookies = cookies,
               .engine = engine,
               .data_dir = data_folder(),
               .health = nullptr,
               .clock = nullptr,
               .ai_timeout = build::kRelease
                                 ? docs::kAssistantTimeout
                                 : assistant_timeout_from(std::getenv("QM_DOCS_AI_TIMEOUT_MS"))}),
      offline_commands(program.callers(), answers, offline) {}

std::chrono::milliseconds assistant_timeout_from(const char* ms) {
  long long value = 0;
  if (ms) {
    const char* end = ms + std::strlen(ms);
    auto [p, ec] = std::from_chars(ms, end, value);
    if (ec == std::errc() && p == end && value > 0) return std::chrono::milliseconds(value);
  }
  return docs::kAssistantTimeout;
}

void ProgramOfflineEvents::offline_changed_main(const std::string& sync_text) {
  if (docs_) docs_->session_changed_main();
  shell::set_docs_sync_text(app_, sync_text);
}

void ProgramOfflineEvents::reload_cloud_version_main(const std::filesystem::path& cache_file) {
  if (docs_) docs_->reload_cloud_version_main(cache_file);
}

std::string ProgramOfflineEvents::label_showing_main(const std::filesystem::path& cache_file) {
  auto label = docs_ ? docs_->label_showing(cache_file) : std::nullopt;
  return label.value_or("");
}

bool ProgramOfflineEvents::shows(const std::filesystem::path& cache_file) {
  return docs_ && docs_->label_showing(cache_file);
}

void ProgramOfflineEvents::open_signin_main() {
  shell::navigate_main(app_, shell::signin_route("/home"));
}

}  // namespace qm::app
