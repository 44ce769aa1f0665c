/*
 * Builds the input lists for the routing check and the soak from the origins passed in; both are
 * returned in a fixed order.
 */
#include "browser/selftest/selftest_tables.h"

namespace qm::browser::selftest {

std::vector<std::string> routing_inputs(const std::string& app_origin) {
  return {
      app_origin + "/browser/settings.html",
      "quillmk://history",
      "about:blank",
      "about:settings",
      "chrome://settings",
      "javascript:alert(1)",
      "data:text/html,hi",
      "mailto:someone@example.com",
      "file:///tmp/quarterly report.pdf",
      "/tmp/x.pdf",
      "~/Downloads/a b.pdf",
      "weather forecast",
      "bbc.co.uk",
      "localhost:3000",
  };
}

// Both lists hold eleven entries, so one index is valid in either build. From index 5 on they
// match in kind: history, settings, a host that cannot be reached, an expired certificate,
// downloads, bookmarks. Keep them in step when adding a page. Index 0 is also what the close_tab
// step opens when tabs run short.
std::vector<std::string> soak_url_pool(const SoakHosts& hosts) {
  const std::string& svc = hosts.service_origin;
  if (hosts.release) {
    return {"https://example.com/",
            "https://en.wikipedia.org/wiki/Web_browser",
            svc + "/next/home",
            "https://www.bbc.co.uk/news",
            "https://www.timeanddate.com/calendar/",
            "quillmk://history",
            "quillmk://settings",
            "https://qm-selftest.invalid/",
            "https://expired.badssl.com/",
            "quillmk://downloads",
            "quillmk://bookmarks"};
  }
  // Port 9 (discard) is closed on loopback: the page that never loads.
  return {svc + "/support",      svc + "/settings.html", svc + "/next/home",
          svc + "/next/notes",   svc + "/next/mail",     "quillmk://history",
          "quillmk://settings",  "https://127.0.0.1:9/", hosts.expired_origin + "/",
          "quillmk://downloads", "quillmk://bookmarks"};
}

}  // namespace qm::browser::selftest
