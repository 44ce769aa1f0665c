#pragma once

#include <string>

namespace qm::browser {

class BrowserOutside;

// What a person reports about a site from the shields panel.
struct SiteReport {
  std::string site;
  std::string level;
  std::string note;  // cut to its first 500 characters in the body
  bool fingerprinting = false;
  bool scripts_blocked = false;
  std::string app_version;
  std::string lists;
};

inline constexpr std::size_t kReportNoteChars = 500;

// The JSON body: site, level, note, fingerprinting, scripts_blocked, app_version, os, lists.
std::string site_report_body(const SiteReport& report);

// Sends the body with the service session's cookie, none for a private window. Blocks; never
// on the UI thread. The outcome is dropped.
void send_report(BrowserOutside& outside, const std::string& body, bool is_private);

}  // namespace qm::browser
