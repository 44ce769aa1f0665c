/*
 * Builds the JSON text of a site report and hands it to BrowserOutside for sending, with the
 * session cookie left out for private windows.
 */
#include "browser/commands/site_report.h"

#include <nlohmann/json.hpp>

#include "browser/state/browser_outside.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace qm::browser {

std::string site_report_body(const SiteReport& report) {
  // The ordered type keeps the members in the order they are added below; plain nlohmann json
  // would sort them by key.
  nlohmann::ordered_json body;
  body["site"] = report.site;
  body["level"] = report.level;
  body["note"] = std::string(
      util::utf8_prefix(util::utf8_valid(report.note), std::string_view::npos, kReportNoteChars));
  body["fingerprinting"] = report.fingerprinting;
  body["scripts_blocked"] = report.scripts_blocked;
  body["app_version"] = report.app_version;
  body["os"] = "linux";
  body["lists"] = report.lists;
  return util::json_text(body);
}

void send_report(BrowserOutside& outside, const std::string& body, bool is_private) {
  // For a private window the cookie is not even read, so that path also skips the wait for it.
  const auto cookie = is_private ? std::nullopt : outside.session_cookie_header();
  outside.send_site_report(body, cookie);
}

}  // namespace qm::browser
