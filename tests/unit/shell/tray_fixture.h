#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "browser/api/browser_shell_service.h"
#include "config/app_context.h"
#include "core/app.h"
#include "docs/api/docs_shell_service.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "shell/tray/shell_links.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::shell::test {

// A browser that knows the windows a test gives it and takes every "br:" id.
struct FakeBrowser : browser::BrowserShellService {
  std::vector<std::string> commands;
  std::map<std::string, bool> private_windows;  // label -> private
  bool browser_menu_command(core::App&, const std::string& id) override {
    if (!id.starts_with("br:")) return false;
    commands.push_back(id);
    return true;
  }
  std::optional<bool> window_private(const std::string& label) override {
    auto it = private_windows.find(label);
    if (it == private_windows.end()) return std::nullopt;
    return it->second;
  }
};

// Documents that record what reaches them and take every "doc:" id.
struct FakeDocs : docs::DocsShellService {
  std::vector<std::string> calls;
  bool has_focused_document = false;
  bool doc_menu_command(core::App&, const std::string& id) override {
    if (!id.starts_with("doc:")) return false;
    calls.push_back(id);
    return true;
  }
  bool print_focused_document(core::App&) override {
    calls.push_back("print_focused_document");
    return has_focused_document;
  }
  void request_quit(core::App&) override { calls.push_back("request_quit"); }
};

const config::AppContext& test_context();

// Fake facilities, the shell's state and links whose far ends record what reached them.
class TrayFixture : public ::testing::Test {
 protected:
  TrayFixture();
  ~TrayFixture() override;

  // The links with the recorders; `with_services` false leaves the subsystems' stand-ins.
  void install(bool with_services = true);
  // "main" with its web view, shown and focused.
  platform::fake::Window& make_main();
  platform::fake::Window& make_window(const std::string& label, const std::string& title,
                                      bool visible = true);
  platform::fake::FakeTray& tray();
  // Every action that reached the links' shell actions, in order ("zorv", "check_update
  // manual", ...). Waits for the background check when `waiting_for` is named.
  std::vector<std::string> actions(const std::string& waiting_for = {});
  std::vector<std::string> notice_texts() const;  // "title / body"

  platform::fake::Facilities f;
  platform::fake::EventLoop& loop = f.window_side.loop;
  platform::fake::WindowManager& windows = f.window_side.windows;
  config::AppContext context = test_context();
  Shared shared;
  services::Notices notices;
  util::WorkerPool pool{util::WorkerPool::Options{2, 4, std::chrono::seconds(1)}};
  ShellApp app{{f.platform, context, pool}, shared, notices};
  qm::testing::TempDir dir;
  FakeBrowser browser;
  FakeDocs docs;

 private:
  void record(std::string what);
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> actions_;
};

}  // namespace qm::shell::test
