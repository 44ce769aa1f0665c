/*
 * Builds fake windows and installs shell links whose actions are written to a list the tests read
 * back. The constructor installs the links and the destructor replaces them with empty ones.
 * Actions may arrive from a worker thread, so a mutex guards the list and a condition variable
 * wakes a test waiting for one of them.
 */
#include "tray_fixture.h"

#include <chrono>

#include "config/asset_table.h"
#include "util/url.h"

namespace qm::shell::test {

// Built on the first call and shared afterwards; the fixture copies it, so a test can change its
// own context.
const config::AppContext& test_context() {
  static const config::AppContext context = [] {
    auto c = config::build_context(config::builtin_assets());
    c.default_window_icon = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
    return c;
  }();
  return context;
}

TrayFixture::TrayFixture() {
  install();
}

TrayFixture::~TrayFixture() {
  // The installed actions capture this fixture, so they are taken out before its members are
  // destroyed.
  install_shell_links(shared, {});
}

// Can be called again in a test to replace the links, for example without the browser and the
// documents.
void TrayFixture::install(bool with_services) {
  ShellLinks links;
  if (with_services) {
    links.browser = &browser;
    links.docs = &docs;
  }
  links.request_zorv_number = [this](ShellApp&) { record("zorv"); };
  links.print_focused = [this](ShellApp&) { record("print_focused"); };
  links.open_url_external = [this](ShellApp&, const util::Url& url) {
    record("open " + url.href());
  };
  links.check_for_updates = [this](ShellApp&, bool manual) {
    record(manual ? "check_update manual" : "check_update automatic");
  };
  links.install_update = [this](ShellApp&) { record("install_update"); };
  install_shell_links(shared, std::move(links));
  shared.settings_path = dir / "settings.json";
}

platform::fake::Window& TrayFixture::make_main() {
  auto& main = make_window("main", "Quillmark");
  main.add_web_view({.label = "main", .url = "https://localhost/next/home"});
  main.focus();
  return main;
}

platform::fake::Window& TrayFixture::make_window(const std::string& label, const std::string& title,
                                                 bool visible) {
  platform::WindowOptions options;
  options.label = label;
  options.title = title;
  options.visible = visible;
  EXPECT_TRUE(windows.create_window(options)) << label;
  return *windows.fake_window(label);
}

platform::fake::FakeTray& TrayFixture::tray() {
  EXPECT_TRUE(f.trays.last());
  return *f.trays.last();
}

void TrayFixture::record(std::string what) {
  std::lock_guard lock(mu_);
  actions_.push_back(std::move(what));
  cv_.notify_all();
}

std::vector<std::string> TrayFixture::actions(const std::string& waiting_for) {
  std::unique_lock lock(mu_);
  if (!waiting_for.empty()) {
    // Gives up after 30 seconds and returns what has arrived, so a missing action fails the
    // caller's comparison instead of hanging the test.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(actions_.begin(), actions_.end(), waiting_for) != actions_.end();
    });
  }
  return actions_;
}

std::vector<std::string> TrayFixture::notice_texts() const {
  loop.run_pending();  // notices reach the desktop from the UI loop
  std::vector<std::string> out;
  for (const auto& n : f.notifications.notices()) out.push_back(n.title + " / " + n.body);
  return out;
}

}  // namespace qm::shell::test
