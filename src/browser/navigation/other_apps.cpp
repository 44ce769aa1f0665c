#include "browser/navigation/other_apps.h"

#include <utility>

#include "platform/opener.h"
#include "util/utf8.h"

namespace qm::browser {

platform::MessageRequest open_external_question(const util::Url& url) {
  const std::string text = url.href();
  platform::MessageRequest req;
  req.title = "Open in another app";
  req.text = "Open this link in another app?\n\n" +
             util::utf8_valid(util::utf8_prefix(text, std::string::npos, kAskedUrlChars));
  req.kind = platform::MessageKind::question;
  req.buttons = {"Open", "Cancel"};
  return req;
}

void ask_open_external(platform::Dialogs& dialogs, const util::Url& url,
                       std::function<void(const util::Url&)> open_url_external,
                       const std::string& parent_label) {
  platform::MessageRequest req = open_external_question(url);
  req.parent_label = parent_label;
  dialogs.message(std::move(req),
                  [url, open = std::move(open_url_external)](std::optional<std::size_t> button) {
                    if (button == 0) open(url);
                  });
}

void set_default_browser(platform::Opener& opener) {
  (void)opener.open_default_apps_settings();
}

}  // namespace qm::browser
