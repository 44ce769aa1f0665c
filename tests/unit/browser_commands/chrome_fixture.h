#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/commands/browser_links.h"
#include "browser/commands/chrome_ops.h"
#include "browser/state/browser_state.h"
#include "fake_chrome_host.h"
#include "unit/browser/browser_fixture.h"
#include "util/worker_pool.h"

namespace qm::browser::testing {

// What the links were asked, one line per call.
struct LinkCalls {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// A browser with two windows: browser-1 (plain, tabs btab-1-2 on a web page and btab-1-3 on the
// new-tab page, the first active) and browser-4 (private, one tab); a fake host; links that
// record; the chrome op dispatcher over them.
struct ChromeFixture {
  ChromeFixture() {
    links.open_browser_window_gated = [this](const std::optional<std::string>& url, bool p) {
      calls.add("open_browser_window_gated " + url.value_or("-") + (p ? " private" : " plain"));
    };
    links.show_browser_gated = [this] { calls.add("show_browser_gated"); };
    links.request_open_url = [this](const std::string& url) {
      calls.add("request_open_url " + url);
    };
    links.ask_open_external = [this](const util::Url& url) {
      calls.add("ask_open_external " + url.href());
    };
    links.open_file_target = [this](const std::filesystem::path& p,
                                    const std::optional<std::string>& tab) {
      calls.add("open_file_target " + p.string() + " " + tab.value_or("-"));
    };
    links.open_in_default_browser = [this](const std::string& url) {
      calls.add("open_in_default_browser " + url);
    };
    links.open_file_from_browser = [this](const std::filesystem::path& p) {
      calls.add("open_file_from_browser " + p.string());
    };
    links.open_local_file_gated = [this](const std::filesystem::path& p) {
      calls.add("open_local_file_gated " + p.string());
    };
    links.is_office_extension = [](const std::string& ext) { return ext == "docx"; };
    links.lists_version = [] { return std::string("v7"); };
    auto b = holder.browser_state();
    auto windows = b->windows.lock();
    BrowserWindow plain =
        window_with(1, {"https://example.com/a", "qmapp://localhost/browser/newtab.html"});
    plain.active = plain.tabs[0].id;
    (*windows)["browser-1"] = plain;
    BrowserWindow priv = window_with(4, {"https://private.example/"});
    priv.is_private = true;
    priv.active = priv.tabs[0].id;
    (*windows)["browser-4"] = priv;
  }

  Browser& browser() { return *holder.browser_state(); }
  std::vector<std::string> pushes() {
    std::lock_guard lock(f.calls->mutex);
    return f.calls->pushes;
  }
  core::Answer op(const std::string& window, const std::string& name, const std::string& args) {
    return ops.run(window, name, args);
  }

  BrowserFixture f;
  BrowserStateHolder holder{f.env()};
  FakeChromeHost host{*holder.browser_state()};
  LinkCalls calls;
  BrowserLinks links;
  util::WorkerPool pool{util::WorkerPool::Options{1, 4, std::chrono::milliseconds(1000)}};
  ChromeOps ops{holder, host, links, pool, "9.8.7"};
};

}  // namespace qm::browser::testing
