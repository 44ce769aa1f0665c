#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/cookies/main_cookies.h"

namespace qm::testing {

// The main web view's store as a list: answers all it holds, or none without a main view. Other
// views are lists of their own, by label.
class FakeCookieStore final : public services::MainCookieStore {
 public:
  std::optional<std::vector<platform::Cookie>> cookies(const std::string& url) override {
    std::lock_guard lock(mu);
    asked.push_back(url);
    if (!has_main) return std::nullopt;
    return jar;
  }
  bool set_cookie(const platform::Cookie& cookie) override {
    std::lock_guard lock(mu);
    if (!has_main) return false;
    set.push_back(cookie);
    return true;
  }
  services::ViewCookies view_cookies(const std::string& label, const std::string&) override {
    std::lock_guard lock(mu);
    if (label == "main") return {has_main, has_main ? std::optional(jar) : std::nullopt};
    auto it = views.find(label);
    if (it == views.end()) return {};
    if (unreadable) return {true, std::nullopt};
    return {true, it->second};
  }
  bool set_view_cookie(const std::string& label, const platform::Cookie& cookie) override {
    std::lock_guard lock(mu);
    auto it = views.find(label);
    if (it == views.end()) return false;
    it->second.push_back(cookie);
    return true;
  }
  void add(const std::string& name, const std::string& value) {
    platform::Cookie c;
    c.name = name;
    c.value = value;
    c.domain = host;
    jar.push_back(c);
  }

  std::string host = "svc.test";
  std::mutex mu;
  bool has_main = true;
  std::vector<platform::Cookie> jar;
  std::vector<platform::Cookie> set;
  std::vector<std::string> asked;
  std::map<std::string, std::vector<platform::Cookie>> views;  // other labels' jars
  bool unreadable = false;                                     // the other views give no list
};

}  // namespace qm::testing
