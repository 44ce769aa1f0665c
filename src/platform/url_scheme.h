#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qm::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string url;
  std::string method;
  Headers headers;
  std::string body;
  std::string web_view_label;  // empty when the request has no known view
};

struct SchemeResponse {
  int status = 200;
  std::string content_type = "text/html";
  Headers headers;  // Content-Security-Policy and the like
  std::string body;
};

// Called on the UI thread; answers from memory.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// How the engine treats a scheme's origin.
struct SchemeFlags {
  bool secure = true;        // counts as a secure origin (like https)
  bool cors_enabled = true;  // fetch and XHR across origins follow CORS
};

}  // namespace qm::platform
