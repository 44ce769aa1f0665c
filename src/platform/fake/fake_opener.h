/*
 * Turns every open call into an OpenRequest and passes it through one recording step, which also
 * picks the answer. Tests read the list in call order, or take just the web addresses from it.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace qm::platform::fake {

struct OpenRequest {
  enum class Kind { url, file, reveal, default_apps };
  Kind kind;
  std::string target;  // empty for default_apps
  // Compares kind and target, so a test can match a recorded request against an expected one in a
  // single check.
  bool operator==(const OpenRequest&) const = default;
};

// Records what it was asked to open; launches nothing.
class FakeOpener final : public Opener {
 public:
  std::vector<OpenRequest> requests;
  std::optional<std::string> fail_with;  // every call fails with this text, still recorded

  util::Status open_url(const std::string& url) override {
    return record({OpenRequest::Kind::url, url});
  }
  util::Status open_file(const std::string& path) override {
    return record({OpenRequest::Kind::file, path});
  }
  util::Status reveal_file(const std::string& path) override {
    return record({OpenRequest::Kind::reveal, path});
  }
  util::Status open_default_apps_settings() override {
    return record({OpenRequest::Kind::default_apps, {}});
  }

  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    // Addresses whose opening failed are included, because requests holds failed calls too.
    for (const auto& r : requests) {
      if (r.kind == OpenRequest::Kind::url) out.push_back(r.target);
    }
    return out;
  }

 private:
  util::Status record(OpenRequest r) {
    // Recorded before fail_with is looked at, so a failing call leaves its trace.
    requests.push_back(std::move(r));
    return fail_with ? util::Status(util::fail(*fail_with)) : util::Status();
  }
};

}  // namespace qm::platform::fake
