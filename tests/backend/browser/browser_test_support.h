#pragma once

#include <string>

#include "gtk_test_support.h"
#include "support/http_server.h"

namespace qm::platform::gtk::testing {

// The tabs' user agent: what the browser passes for every tab view.
inline constexpr const char kSafariAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

inline qm::testing::TestResponse html_page(std::string body) {
  return {.headers = {{"Content-Type", "text/html"}}, .body = std::move(body)};
}

// Loads url in the view and waits for the load to finish; false when it never does.
inline bool load(platform::WebView& view, const std::string& url) {
  int finished = 0;
  auto before = view.handlers().load_finished;
  view.handlers().load_finished = [&](const std::string&) { ++finished; };
  view.navigate(url);
  bool ok = run_until([&] { return finished > 0; });
  view.handlers().load_finished = before;
  return ok;
}

// Waits until the screen pixel has the colour (0xRRGGBB): web processes paint in their own time.
inline bool shows(int x, int y, unsigned rgb) {
  return run_until([&] { return pixel_at(x, y) == rgb; }, std::chrono::seconds(30));
}

}  // namespace qm::platform::gtk::testing
