#pragma once

// What the omnibox makes of typed text: an address to load, a refusal, or a link for another
// application. A pure function of the text, the search engine setting and the home folder; it
// loads nothing. Any thread.

#include <string>
#include <string_view>
#include <variant>

#include "config/app_folders.h"
#include "util/url.h"

namespace qm::browser {

struct InputTarget {
  // A URL text to load in the tab, parseable by util::Url: a web address, an internal page at
  // its app-origin address, a local file as its file URL, or a search.
  struct Open {
    std::string url;
    bool operator==(const Open&) const = default;
  };
  // Refused input (script, data and the like): the caller loads nothing.
  struct Blocked {
    bool operator==(const Blocked&) const = default;
  };
  // A URL of a scheme the browser does not load itself: the caller asks the user before it hands
  // the URL to the system.
  struct AskOs {
    util::Url url;
    bool operator==(const AskOs&) const = default;
  };

  std::variant<Open, Blocked, AskOs> value;
  bool operator==(const InputTarget&) const = default;
};

// `search` is the browser's search setting ("quillmark", "google", "bing", "duckduckgo"; other
// values search the service). In order, the first that applies decides:
// 1. empty text (after trimming white space): the new tab page;
// 2. a local path (local_input_path): its file URL;
// 3. an explicit scheme (split_scheme): http(s) as parsed, or Blocked; "about:" + "", "home" or
//    "newtab", and the app scheme, the new tab page, "about:blank" itself, else the internal page
//    named (see internal_page_url), falling back to the new tab page; "chrome", "edge", "brave",
//    "opera", "vivaldi", "quillmk" and "quillmark" likewise; "data", "blob", "javascript",
//    "vbscript", "filesystem" and "view-source" Blocked; any other AskOs when it parses, else
//    Blocked;
// 4. a host name (dotted, with a last label of two or more letters, or an IPv4 address, or text
//    beginning "localhost"), with an optional port and path: its https URL (http for IPv4 and
//    localhost);
// 5. everything else: a search.
InputTarget resolve_input(std::string_view text, std::string_view search,
                          const config::EnvLookup& env);
// The same with the process environment.
InputTarget resolve_input(std::string_view text, std::string_view search);

}  // namespace qm::browser
