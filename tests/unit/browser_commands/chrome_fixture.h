#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/commands/chrome_ops.h"
#include "browser/omnibox/suggester.h"
#include "browser/state/browser_outside.h"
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

// The outside face, recording each call as one line; the lists are at "v7", the service's
// cookie and report are what a test sets.
struct RecordingOutside final : NoBrowserOutside {
  explicit RecordingOutside(LinkCalls& calls) : calls(calls) {}
  void open_browser_window_gated(const std::optional<std::string>& url, bool p) override {
    calls.add("open_browser_window_gated " + url.value_or("-") + (p ? " private" : " plain"));
  }
  void show_browser_gated() override { calls.add("show_browser_gated"); }
  void request_open_url(const std::string& url) override { calls.add("request_open_url " + url); }
  void ask_open_external(const util::Url& url) override {
    calls.add("ask_open_external " + url.href());
  }
  void open_in_default_browser(const std::string& url) override {
    calls.add("open_in_default_browser " + url);
  }
  void open_file_from_browser(const std::filesystem::path& p) override {
    calls.add("open_file_from_browser " + p.string());
  }
  void open_local_file_gated(const std::filesystem::path& p) override {
    calls.add("open_local_file_gated " + p.string());
  }
  std::string lists_version() override { return "v7"; }
  std::optional<std::string> session_cookie_header() override {
    return cookie_header ? cookie_header() : std::nullopt;
  }
  void send_site_report(const std::string& body,
                        const std::optional<std::string>& cookie) override {
    if (report) report(body, cookie);
  }

  LinkCalls& calls;
  std::function<std::optional<std::string>()> cookie_header;
  std::function<void(const std::string&, const std::optional<std::string>&)> report;
};

// Suggestions as a test answers them; none until it sets `answer`.
struct FakeSuggester final : Suggester {
  std::string suggestions_json(const std::string& typed, bool is_private) override {
    return answer ? answer(typed, is_private) : "[]";
  }
  std::function<std::string(const std::string&, bool)> answer;
};

// A browser with two windows: browser-1 (plain, tabs btab-1-2 on a web page and btab-1-3 on the
// new-tab page, the first active) and browser-4 (private, one tab); a fake host; an outside
// that records; the chrome op dispatcher over them.
struct ChromeFixture {
  ChromeFixture() {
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
  RecordingOutside links{calls};
  FakeSuggester suggester;
  util::WorkerPool pool{util::WorkerPool::Options{1, 4, std::chrono::milliseconds(1000)}};
  ChromeOps ops{holder, host, links, suggester, pool, "9.8.7"};
};

}  // namespace qm::browser::testing
