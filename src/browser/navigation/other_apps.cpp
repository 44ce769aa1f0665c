/*
 * Asks before a link is handed to another application, and reports when none can open it.
 * ask_open_external shows the question and returns; the dialog's callback later opens the link
 * and, on failure, shows a notice over the same window.
 */
#include "browser/navigation/other_apps.h"

#include <utility>

#include "platform/opener.h"
#include "platform/window.h"
#include "util/utf8.h"

namespace qm::browser {

platform::MessageRequest open_external_question(const util::Url& url) {
  // Only the text shown is cut; the opener later gets the whole URL.
  const std::string text = url.href();
  platform::MessageRequest req;
  req.title = "Open in another app";
  req.text = "Open this link in another app?\n\n" +
             util::utf8_valid(util::utf8_prefix(text, std::string::npos, kAskedUrlChars));
  req.kind = platform::MessageKind::question;
  // The answer is an index into this list, and ask_open_external takes 0 as consent, so "Open"
  // must stay first.
  req.buttons = {"Open", "Cancel"};
  return req;
}

platform::MessageRequest no_app_notice(const util::Url& url) {
  platform::MessageRequest req;
  req.title = "Open in another app";
  req.text = "No app on this computer can open this link.\n\n" +
             util::utf8_valid(util::utf8_prefix(url.href(), std::string::npos, kAskedUrlChars));
  req.kind = platform::MessageKind::info;
  return req;
}

void ask_open_external(platform::Dialogs& dialogs, const util::Url& url,
                       std::function<util::Status(const util::Url&)> open_url_external,
                       const std::string& parent_label) {
  platform::MessageRequest req = open_external_question(url);
  req.parent_label = parent_label;
  // The callback can run after this function has returned, so it keeps its own copies of the URL
  // and label. The dialogs object is held by reference and must outlive the question.
  dialogs.message(std::move(req),
                  [&dialogs, url, parent_label,
                   open = std::move(open_url_external)](std::optional<std::size_t> button) {
                    // "Cancel" is 1 and closing gives no value; both differ from 0 and end here
                    // before open is called. A successful open ends here too.
                    if (button != 0 || open(url)) return;
                    platform::MessageRequest notice = no_app_notice(url);
                    notice.parent_label = parent_label;
                    dialogs.message(std::move(notice), [](std::optional<std::size_t>) {});
                  });
}

std::string asking_window(const platform::WindowManager& windows) {
  for (const platform::WindowInfo& w : windows.windows()) {
    if (w.focused) return w.label;
  }
  return {};
}

void set_default_browser(platform::Opener& opener) {
  (void)opener.open_default_apps_settings();
}

}  // namespace qm::browser
