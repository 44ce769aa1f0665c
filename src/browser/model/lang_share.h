#pragma once

#include <string>

namespace qm::browser {

// Hands a language chosen in the browser to the main window's cookie and the user's profile.
// Called with the settings lock held: it must return at once and take no browser lock.
class LangShare {
 public:
  virtual ~LangShare() = default;
  virtual void share_browser_lang(const std::string& code) = 0;
};

// Until the language sync is built, a choice stays in the browser.
class NoLangShare final : public LangShare {
 public:
  void share_browser_lang(const std::string&) override {}
};

}  // namespace qm::browser
