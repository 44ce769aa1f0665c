#include "config/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/origin.h"
#include "util/text.h"
#include "util/url.h"

namespace qm::config {
namespace {

const std::string kService = "https://localhost";

// Every rule of a command written as "L|S|H:w=..;v=.." (S the service pattern, H the local host).
std::vector<std::string> describe(const std::vector<AccessRule>& rules) {
  std::vector<std::string> out;
  for (const AccessRule& r : rules) {
    std::string s;
    if (r.context == AccessRule::Context::local) {
      s = "L";
    } else if (r.url_pattern == kService + "/*") {
      s = "S";
    } else if (r.url_pattern == "http://127.0.0.1:*/*") {
      s = "H";
    } else {
      s = "?" + r.url_pattern;
    }
    s += ":w=";
    for (const auto& w : r.windows) s += w + ",";
    s += ";v=";
    for (const auto& v : r.webviews) s += v + ",";
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> rules_for(const std::string& lsh, const std::string& w,
                                   const std::string& v) {
  std::vector<std::string> out;
  for (char c : lsh) out.push_back(std::string(1, c) + ":w=" + w + ";v=" + v);
  return out;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::string> kMainOnly = {
    "notify_native",      "open_browser",   "open_document", "print_page",
    "report_zorv_number", "secure_delete",  "secure_get",    "secure_set",
    "set_badge_count",    "set_badge_part", "windows_focus", "windows_list"};
const std::vector<std::string> kDocCommands = {
    "doc_ai",        "doc_cache",  "doc_command",    "doc_export_data", "doc_export_failed",
    "doc_info",      "doc_linked", "doc_read_local", "doc_saved",       "doc_session",
    "doc_show_main", "doc_state",  "doc_write_back"};
const std::vector<std::string> kTabsCommands = {"tabs_activate", "tabs_close", "tabs_new",
                                                "tabs_state"};

TEST(AccessTable, RulesPerCommandInTheirOrder) {
  std::map<std::string, std::vector<std::string>> want;
  want["browser_chrome"] = rules_for("L", "", "bchrome-*,");
  want["browser_page"] = rules_for("L", "", "btab-*,");
  want["desktop_info"] = concat({rules_for("LS", "quick,", ""), rules_for("LS", "main,", "")});
  for (const auto& c : kDocCommands) want[c] = rules_for("LSH", "doc-*,", "doc-*,");
  want["engine_action"] = want["engine_status"] = rules_for("L", "enginepack,", "");
  want["hide_quick"] = want["open_in_main"] = rules_for("LS", "quick,", "");
  for (const auto& c : kMainOnly) want[c] = rules_for("LS", "main,", "");
  want["open_external"] = concat({rules_for("LSH", "doc-*,", "doc-*,"),
                                  rules_for("LS", "quick,", ""), rules_for("LS", "main,", "")});
  for (const auto& c : kTabsCommands) want[c] = rules_for("L", "", "doctabbar-*,");

  const AccessTable& table = builtin_access_table();
  std::map<std::string, std::vector<std::string>> got;
  std::size_t total = 0, local = 0;
  for (const auto& [cmd, rules] : table) {
    got[cmd] = describe(rules);
    total += rules.size();
    local += std::count_if(rules.begin(), rules.end(), [](const AccessRule& r) {
      return r.context == AccessRule::Context::local;
    });
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(table.size(), 37u);
  EXPECT_EQ(total, 86u);
  EXPECT_EQ(local, 40u);
  EXPECT_EQ(total - local, 46u);
}

TEST(AccessTable, CapabilitiesAreTheConfiguredSevenAllLocal) {
  const auto& caps = builtin_capabilities();
  std::vector<std::string> ids;
  for (const auto& c : caps) {
    ids.push_back(c.identifier);
    EXPECT_TRUE(c.local) << c.identifier;
  }
  // Generated in identifier order; the configured list has its own order but the same members.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"browser-chrome", "browser-pages", "doc-tabs", "doc-window",
                                      "engine-pack", "quick-window", "remote-quillmark"}));
  std::vector<std::string> configured = build_context(builtin_assets()).config.capabilities;
  std::sort(configured.begin(), configured.end());
  EXPECT_EQ(configured, ids);
}

TEST(AccessTable, CatalogueHasAllowAndDenyForEveryCommandSorted) {
  const auto cat = app_permission_catalogue(builtin_access_table());
  ASSERT_EQ(cat.size(), 74u);
  EXPECT_TRUE(std::is_sorted(cat.begin(), cat.end()));
  for (const char* p : {"allow-open-external", "deny-open-external", "allow-report-zorv-number"}) {
    EXPECT_TRUE(std::binary_search(cat.begin(), cat.end(), p)) << p;
  }
}

TEST(GlobMatch, WholeLabelCaseSensitive) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"doc-*", "doc-7", true},
      {"doc-*", "doc-", true},
      {"doc-*", "doctabs-7", false},
      {"doc-*", "doctabbar-7", false},
      {"doc-*", "Doc-7", false},
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"btab-*", "btab-1-2", true},
      {"v?", "v1", true},
      {"v?", "v", false},
      {"v?", "v12", false},
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[!ab]x", "cx", true},
      {"[a-c]*", "c-9", true},
      {"*-*", "a-b", true},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(UrlPattern, ServiceAndLocalHostPatterns) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://localhost/*", "https://localhost/next/home?x=1#f", true},
      {"https://localhost/*", "https://localhost", true},
      {"https://localhost/*", "https://LOCALHOST/a", true},
      {"https://localhost/*", "https://localhost:443/a", true},
      {"https://localhost/*", "https://localhost:8443/a", false},
      {"https://localhost/*", "http://localhost/a", false},
      {"https://localhost/*", "https://localhost.evil.test/a", false},
      {"https://localhost/*", "https://evil.test/https://localhost/", false},
      {"http://127.0.0.1:*/*", "http://127.0.0.1:39811/desktop/doc", true},
      {"http://127.0.0.1:*/*", "http://127.0.0.1/desktop/doc", true},
      {"http://127.0.0.1:*/*", "https://127.0.0.1:39811/desktop/doc", false},
      {"http://127.0.0.1:*/*", "http://127.0.0.2:39811/", false},
      {"http://127.0.0.1:*/*", "http://127.0.0.1.evil.test:80/", false},
      {"https://localhost", "https://localhost/any/path", true},
      {"https://localhost/", "https://localhost/any/path", true},
      {"https://localhost/only", "https://localhost/only?q", true},
      {"https://localhost/only", "https://localhost/only/more", false},
      {"qmapp://localhost/*", "QMAPP://LocalHost/index.html", true},
  };
  for (const Case& c : cases) {
    const auto url = util::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url_pattern_matches(c.pattern, *url), c.match) << c.pattern << " vs " << c.url;
  }
}

// The parts of a page URL that the table's patterns read, and which pages count as local.
TEST(PageUrlParts, PartsAndLocalPages) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    bool credentials;
    bool local;
  };
  const Case cases[] = {
      {"qmapp://localhost/index.html", "qmapp", "localhost", "", "/index.html", false, true},
      {"QMAPP://LocalHost/browser/chrome.html?x#y", "qmapp", "localhost", "",
       "/browser/chrome.html", false, true},
      {"qmapp://other/index.html", "qmapp", "other", "", "/index.html", false, false},
      {"qmapp://localhost:8080/", "qmapp", "localhost", "8080", "/", false, false},
      {"qmapp://u@localhost/", "qmapp", "localhost", "", "/", true, false},
      {"qmprint://localhost/3.pdf", "qmprint", "localhost", "", "/3.pdf", false, true},
      {"https://user:pw@localhost:443/x", "https", "localhost", "", "/x", true, false},
      {"http://[::1]:8080/a", "http", "[::1]", "8080", "/a", false, false},
      {"http://127.0.0.1:80", "http", "127.0.0.1", "", "/", false, false},
      {"about:blank", "about", "", "", "blank", false, false},
  };
  for (const Case& c : cases) {
    const auto u = util::Url::parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->scheme(), c.scheme) << c.url;
    EXPECT_EQ(util::ascii_lower(u->hostname()), c.host) << c.url;
    EXPECT_EQ(u->port(), c.port) << c.url;
    EXPECT_EQ(u->pathname(), c.path) << c.url;
    EXPECT_EQ(u->has_credentials(), c.credentials) << c.url;
    EXPECT_EQ(is_local_page(*u), c.local) << c.url;
  }
  for (const char* bad : {"", "no-scheme", "1http://x/", "http://[::1/", "http://h:8x/"}) {
    EXPECT_FALSE(util::Url::parse(bad)) << bad;
    EXPECT_FALSE(page_context(bad).url) << bad;
  }
}

// Every command against each kind of caller: what the table allows and what it refuses.
TEST(CommandAccess, EveryCommandAgainstEveryKindOfCaller) {
  const std::string app = "qmapp://localhost";
  const std::string svc = kService + "/next/home";
  const std::string doc_host = "http://127.0.0.1:39811/desktop/doc";
  const std::string foreign = "https://evil.example/next/home";
  const std::vector<std::string> main_cmds = concat({kMainOnly, {"desktop_info", "open_external"}});
  const std::vector<std::string> quick_cmds = {"desktop_info", "hide_quick", "open_external",
                                               "open_in_main"};
  const std::vector<std::string> doc_cmds = concat({kDocCommands, {"open_external"}});
  const std::vector<std::string> none;
  struct Caller {
    const char* what;
    std::string webview, window;
    std::optional<std::string> url;
    std::vector<std::string> allowed;
  };
  const std::vector<Caller> callers = {
      {"main start page", "main", "main", app + "/index.html", main_cmds},
      {"main service page", "main", "main", svc, main_cmds},
      {"main service over http", "main", "main", "http://localhost/next/home", none},
      {"main service with a port", "main", "main", "https://localhost:8443/next/home", none},
      {"main foreign page", "main", "main", foreign, none},
      {"main on the local document host", "main", "main", doc_host, none},
      {"main with no readable URL", "main", "main", std::nullopt, none},
      {"Main capitalised", "Main", "Main", svc, none},
      {"quick service page", "quick", "quick", svc, quick_cmds},
      {"quick app page", "quick", "quick", app + "/", quick_cmds},
      {"quick foreign page", "quick", "quick", foreign, none},
      {"quick on the local document host", "quick", "quick", doc_host, none},
      {"engine pack on the local document host", "enginepack", "enginepack", doc_host, none},
      {"browser chrome on a service page", "bchrome-2", "browser-2", svc, none},
      {"tab on the local document host", "btab-2-5", "browser-2", doc_host, none},
      {"document tab bar on the local document host", "doctabbar-4", "doctabs-4", doc_host, none},
      {"print job on a service page", "docprint-2", "docprint-2", svc, none},
      {"viewer on the local document host", "viewer-3", "viewer-3", doc_host, none},
      {"engine pack window",
       "enginepack",
       "enginepack",
       app + "/enginepack.html",
       {"engine_action", "engine_status"}},
      {"engine pack on a service page", "enginepack", "enginepack", svc, none},
      {"viewer window", "viewer-3", "viewer-3", svc, none},
      {"viewer on an app page", "viewer-3", "viewer-3", app + "/index.html", none},
      {"browser window itself", "browser-2", "browser-2", app + "/browser/chrome.html", none},
      {"browser chrome",
       "bchrome-2",
       "browser-2",
       app + "/browser/chrome.html",
       {"browser_chrome"}},
      {"browser chrome on a foreign page", "bchrome-2", "browser-2", foreign, none},
      {"tab on an internal page",
       "btab-2-5",
       "browser-2",
       app + "/browser/newtab.html",
       {"browser_page"}},
      {"tab on a web page", "btab-2-5", "browser-2", "https://example.com/", none},
      {"tab on a service page", "btab-2-5", "browser-2", svc, none},
      {"pop-up", "bpopup-1", "bpopup-1", app + "/browser/newtab.html", none},
      {"document window on the service", "doc-3", "doc-3", kService + "/docs/x", doc_cmds},
      {"document window on the local host", "doc-3", "doc-3", doc_host, doc_cmds},
      {"document window waiting page", "doc-3", "doc-3", app + "/docwait.html", doc_cmds},
      {"document window foreign page", "doc-3", "doc-3", foreign, none},
      {"document window local host over https", "doc-3", "doc-3",
       "https://127.0.0.1:39811/desktop/doc", none},
      {"document tab in a tabbed window", "doc-9", "doctabs-4", kService + "/docs/x", doc_cmds},
      {"tabbed document window itself", "doctabs-4", "doctabs-4", app + "/tabs.html", none},
      {"document tab bar", "doctabbar-4", "doctabs-4", app + "/tabs.html", kTabsCommands},
      {"document tab bar on a service page", "doctabbar-4", "doctabs-4", svc, none},
      {"print job (local print protocol)", "docprint-2", "docprint-2", "qmprint://localhost/2.pdf",
       none},
      {"document window on the print protocol counts as local", "doc-3", "doc-3",
       "qmprint://localhost/2.pdf", doc_cmds},
  };
  const AccessTable& table = builtin_access_table();
  ASSERT_EQ(table.size(), 37u);
  for (const Caller& c : callers) {
    const PageContext page =
        page_context(c.url ? std::optional<std::string_view>(*c.url) : std::nullopt);
    const std::set<std::string> allowed(c.allowed.begin(), c.allowed.end());
    for (const auto& [cmd, rules] : table) {
      const auto access = check_command_access(table, cmd, c.webview, c.window, page);
      if (allowed.count(cmd)) {
        EXPECT_TRUE(access.ok()) << c.what << ": " << cmd << ": " << access.error();
      } else {
        EXPECT_FALSE(access.ok()) << c.what << ": " << cmd;
        EXPECT_EQ(access.error(), "Command " + cmd + " not allowed by ACL")
            << c.what << ": " << cmd;
      }
    }
  }
}

TEST(CommandAccess, FacilityAndUnknownNamesAreRefusedWithTheirName) {
  const AccessTable& table = builtin_access_table();
  const PageContext app = page_context("qmapp://localhost/index.html");
  for (const char* name : {"plugin:event|listen", "plugin:dialog|confirm", "plugin:window|close",
                           "plugin:clipboard-manager|read_text", "plugin:updater|check",
                           "Desktop_info", "desktop_info ", "nothing"}) {
    EXPECT_EQ(check_command_access(table, name, "main", "main", app).error(),
              std::string("Command ") + name + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace qm::config
