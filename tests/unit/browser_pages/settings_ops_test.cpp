/*
 * Runs the settings page's ops against a real browser record with a scripted host: settings,
 * per-site choices, clearing data, imports and opening addresses. Most tests are tables whose rows
 * give an op, its arguments and the expected answer, then check the browser's state, the files
 * written and the log of host calls. Ops that change settings post a step to the UI thread and
 * wait for it, so several tests replace `post_ui` or shorten `ui_limit` to control when, or
 * whether, that step runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "browser/storage/browser_files.h"
#include "pages_fixture.h"

namespace qm::browser::testing {
namespace {

using namespace std::chrono_literals;

TEST(SettingsOps, SettingsAnswerDescribesTheCaller) {
  struct Case {
    bool is_private;
    std::string lists;
  };
  for (const Case& c : {Case{false, ""}, Case{true, "2026.12.1"}}) {
    PagesFixture f;
    f.browser->settings.lock()->language = "hi";
    ScriptedCall ctx = f.context(c.is_private);
    // The version text is passed on as the host gives it, and an empty one is answered as empty
    // rather than left out.
    ctx.actions.lists_version = [&] { return c.lists; };
    Json answer = f.value(f.call(ctx, "settings"));
    EXPECT_EQ(answer["private"], c.is_private);
    EXPECT_EQ(answer["platform"], "linux");
    EXPECT_EQ(answer["lists"], c.lists);
    EXPECT_EQ(answer["default_browser"], false);
    // A private window still shows the stored language.
    EXPECT_EQ(answer["settings"]["language"], "hi");
    // Never set in this test, so this is the default search engine.
    EXPECT_EQ(answer["settings"]["search"], "quillmark");
  }
}

TEST(SettingsOps, ChangesGoThroughTheUiThread) {
  struct Case {
    const char* name;
    std::string op;
    Json args;
    bool is_private;
    std::string answer;
    std::string language;
    bool suggest;
    bool settings_written;
  };
  // A private window can't change the language, but its other settings are stored: "set" leaves
  // "en" and still turns `suggest` off. A private "set_lang" has nothing left to store, so it
  // answers `stored` false without posting a step or writing the file. "set_lang" without a text
  // keeps "en", yet it posts, writes and answers `stored` true.
  const Case cases[] = {
      {"set, normal",
       "set",
       {{"language", "hi"}, {"suggest", false}},
       false,
       "null",
       "hi",
       false,
       true},
      {"set, private keeps language",
       "set",
       {{"language", "hi"}, {"suggest", false}},
       true,
       "null",
       "en",
       false,
       true},
      {"set_lang, normal",
       "set_lang",
       {{"lang", "ne"}},
       false,
       R"({"stored":true})",
       "ne",
       true,
       true},
      {"set_lang, private",
       "set_lang",
       {{"lang", "ne"}},
       true,
       R"({"stored":false})",
       "en",
       true,
       false},
      {"set_lang, no text", "set_lang", nullptr, false, R"({"stored":true})", "en", true, true},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    ScriptedCall ctx = f.context(c.is_private);
    core::Answer a = f.call(ctx, c.op, c.args);
    EXPECT_EQ(a, core::Answer::json(c.answer)) << c.name;
    Settings s = f.browser->settings.copy();
    EXPECT_EQ(s.language, c.language) << c.name;
    EXPECT_EQ(s.suggest, c.suggest) << c.name;
    EXPECT_EQ(std::filesystem::exists(f.files.file("settings.json")), c.settings_written) << c.name;
    // One posted step for each change that is written, and none otherwise.
    EXPECT_EQ(f.log->taken().size(), c.settings_written ? 1u : 0u) << c.name;
  }
}

TEST(SettingsOps, SiteSetChangesTheSite) {
  PagesFixture f;
  EXPECT_EQ(f.call("site_set", {{"site", "example.com"}, {"shields", "off"}}),
            core::Answer::null());
  EXPECT_EQ(f.browser->sites.lock()->at("example.com").shields, "off");
  // This call gets a context of its own, so the change is visible through the browser record and
  // not through anything the first call kept.
  Json sites = f.value(f.call("sites"));
  EXPECT_EQ(sites["example.com"]["shields"], "off");
  EXPECT_TRUE(std::filesystem::exists(f.files.file("sites.json")));
}

// The page reloads once its call resolves: by then the change must be made, even when the UI
// thread is busy for a while.
TEST(SettingsOps, AnswersOnlyAfterThePostedStepRan) {
  // The three ops share one set of arguments below; each takes the members it knows.
  for (const std::string op : {"set", "set_lang", "site_set"}) {
    PagesFixture f;
    ScriptedCall ctx = f.context();
    std::vector<std::thread> ui;
    std::atomic<bool> ran{false};
    // Returns success at once while the step runs 100 ms later on another thread. An op that took
    // the successful post for a finished step would answer too early.
    ctx.actions.post_ui = [&](std::function<void()> step) {
      // The step is copied into the thread, because the function's parameter is gone by the time
      // it runs.
      ui.emplace_back([&ran, step] {
        std::this_thread::sleep_for(100ms);
        // Marked before the step runs: the answer waits for the step's end, so it sees the mark.
        ran = true;
        step();
      });
      return util::Status();
    };
    core::Answer a = f.call(
        ctx, op, {{"lang", "hi"}, {"language", "hi"}, {"site", "a.com"}, {"shields", "off"}});
    EXPECT_TRUE(a.ok) << op << ": " << a.text;
    EXPECT_TRUE(ran) << op;
    // The threads use `ran`, and a thread that is destroyed without being joined ends the program.
    for (auto& t : ui) t.join();
  }
}

TEST(SettingsOps, UiStepsThatCannotRunAnswerTheReason) {
  struct Case {
    std::string op;
    Json args;
  };
  const Case cases[] = {
      {"set", {{"suggest", false}}},
      {"set_lang", {{"lang", "hi"}}},
      {"site_set", {{"site", "a.com"}}},
      {"open", {{"url", "https://example.com/"}}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    ScriptedCall refused = f.context();
    // The step is turned down outright, and the reason given here must come back as the op's
    // error.
    refused.actions.post_ui = [](std::function<void()>) {
      return util::Status(util::fail("event loop gone"));
    };
    EXPECT_EQ(f.call(refused, c.op, c.args), core::Answer::error("event loop gone")) << c.op;
    if (c.op == "open") continue;  // answered without waiting for its step
    // Here the step is accepted but not run, so the op has to give up after `ui_limit`.
    ScriptedCall stuck = f.context();
    stuck.ui_limit = 50ms;
    std::function<void()> held;
    stuck.actions.post_ui = [&](std::function<void()> step) {
      // Keeps the step alive beyond the call, so that it can run after the op has answered.
      // Whatever the step uses must therefore not live on the op's stack.
      held = std::move(step);
      return util::Status();
    };
    EXPECT_EQ(f.call(stuck, c.op, c.args), core::Answer::error("timeout")) << c.op;
    held();  // the late step still runs, and nothing breaks
  }
}

TEST(SettingsOps, ClearDataTakesHistoryCookiesDownloadsInThatOrder) {
  struct Case {
    std::string what;
    bool history_gone, cookies_cleared, finished_downloads_gone;
  };
  // The word must match exactly: "History" and the empty text clear nothing, and still answer null
  // rather than an error.
  const Case cases[] = {
      {"history", true, false, false},   {"cookies", false, true, false},
      {"downloads", false, false, true}, {"all", true, true, true},
      {"History", false, false, false},  {"", false, false, false},
  };
  for (const Case& c : cases) {
    for (bool is_private : {false, true}) {
      PagesFixture f;
      *f.browser->history.lock() = {visit("https://a.com/", "A", 1, 1)};
      *f.browser->downloads.lock() = {download("3", "https://a.com/x", "progress"),
                                      download("2", "https://a.com/y", "done"),
                                      download("1", "https://a.com/z", "failed")};
      ScriptedCall ctx = f.context(is_private);
      std::vector<std::string> seen;
      // Looks at the browser in the middle of the op. By the time cookies are cleared the history
      // must already be empty if it was asked for, while all three downloads must still be there.
      ctx.actions.clear_website_data = [&](const std::string& tab, bool priv,
                                           std::function<void()> done) {
        const bool history_gone = f.browser->history.lock()->empty();
        const bool downloads_kept = f.browser->downloads.lock()->size() == 3;
        seen.push_back(tab + (priv ? " private" : " shared") +
                       (history_gone ? " history-gone" : "") +
                       (downloads_kept ? " downloads-kept" : ""));
        done();
      };
      EXPECT_EQ(f.call(ctx, "clear_data", {{"what", c.what}}), core::Answer::null()) << c.what;
      EXPECT_EQ(f.browser->history.lock()->empty(), c.history_gone) << c.what;
      // The history was put straight into memory, so the file exists only if clearing wrote it.
      EXPECT_EQ(std::filesystem::exists(f.files.file("history.bin")), c.history_gone) << c.what;
      const std::size_t left = f.browser->downloads.lock()->size();
      // Only the entry still in progress survives; "done" and "failed" both count as finished,
      // which leaves 1 of 3.
      EXPECT_EQ(left, c.finished_downloads_gone ? 1u : 3u) << c.what;
      if (c.finished_downloads_gone) {
        EXPECT_EQ(f.browser->downloads.lock()->front().state, "progress");
      }
      std::vector<std::string> expected;
      // For "all" in a normal window this gives "btab-1-2 shared history-gone downloads-kept"; for
      // "cookies" alone the history part is absent. When no cookies are to be cleared, the host
      // must not be called at all.
      if (c.cookies_cleared)
        expected.push_back(std::string("btab-1-2") + (is_private ? " private" : " shared") +
                           (c.history_gone ? " history-gone" : "") + " downloads-kept");
      EXPECT_EQ(seen, expected) << c.what;
    }
  }
}

TEST(SettingsOps, ClearingCookiesThatNeverFinishesStillAnswers) {
  PagesFixture f;
  ScriptedCall ctx = f.context();
  ctx.ui_limit = 50ms;
  // Drops `done`, so the op waits until its limit. Unlike a settings step that times out, this
  // still answers null and not "timeout".
  ctx.actions.clear_website_data = [](const std::string&, bool, std::function<void()>) {};
  EXPECT_EQ(f.call(ctx, "clear_data", {{"what", "cookies"}}), core::Answer::null());
}

TEST(SettingsOps, ImportFromABookmarkFileAsksForTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> chosen;
    std::string answer;  // "" when it is an import summary
  };
  // An empty list and a single empty path both count as cancelled, so the tools are never given an
  // empty file name.
  const Case cases[] = {
      {"dismissed", {}, R"({"cancelled":true})"},
      {"no local path", {""}, R"({"cancelled":true})"},
      {"a file", {"/home/p/bookmarks.html"}, ""},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    f.tools.html_result.bookmarks = {{kNoImportFolder, "A", "https://a.com/"}};
    ScriptedCall ctx = f.context();
    std::vector<platform::OpenFileRequest> asked;
    ctx.actions.choose_files = [&](const platform::OpenFileRequest& r) {
      asked.push_back(r);
      return c.chosen;
    };
    // Taken before the call, to show that a cancelled import leaves the bookmarks as they were.
    const auto before = f.browser->bookmarks.copy();
    core::Answer a = f.call(ctx, "import", {{"id", "html"}});
    // Asserted and not just expected, since the lines below index into the list.
    ASSERT_EQ(asked.size(), 1u) << c.name;
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "Bookmarks");
    EXPECT_EQ(asked[0].filters[0].patterns, (std::vector<std::string>{"*.html", "*.htm"}));
    // The dialog belongs to the window the call came from.
    EXPECT_EQ(asked[0].parent_label, "browser-1");
    if (!c.answer.empty()) {
      EXPECT_EQ(a, core::Answer::json(c.answer)) << c.name;
      EXPECT_EQ(f.browser->bookmarks.copy(), before) << c.name;
      EXPECT_TRUE(f.tools.html_files.empty()) << c.name;
    } else {
      // The chosen path reaches the import tools unchanged, and just once.
      EXPECT_EQ(f.tools.html_files, c.chosen) << c.name;
      Json summary = f.value(a);
      EXPECT_EQ(summary["source"], "HTML file");
      EXPECT_EQ(summary["bookmarks"], 1);
    }
  }
}

TEST(SettingsOps, ImportFromABrowser) {
  struct Case {
    const char* name;
    Json args;
    core::Answer answer;
    std::vector<std::string> log;
  };
  // Counts what the tools returned, so `tabs` is 2 even in the row where the tabs are not opened.
  const std::string summary =
      R"({"source":"Chrome","bookmarks":0,"history":0,"tabs":2,"note":null})";
  // Tabs are opened unless `tabs` is the JSON value false: left out, or given as the text "no", it
  // counts as true. Opening them takes one posted step that passes both addresses together, hence
  // "post" and then a single "tabs" entry. A failed import posts nothing.
  const Case cases[] = {
      {"unknown id", {{"id", "opera"}}, core::Answer::error("unknown browser"), {}},
      {"capital letter", {{"id", "Chrome"}}, core::Answer::error("unknown browser"), {}},
      {"tabs by default",
       {{"id", "chrome"}},
       core::Answer::json(summary),
       {"post", "tabs https://a.com/ https://b.com/"}},
      {"tabs a text",
       {{"id", "chrome"}, {"tabs", "no"}},
       core::Answer::json(summary),
       {"post", "tabs https://a.com/ https://b.com/"}},
      {"tabs false", {{"id", "chrome"}, {"tabs", false}}, core::Answer::json(summary), {}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    f.tools.results["chrome"] =
        ImportResult{"chrome", {}, {}, {"https://a.com/", "https://b.com/"}, std::nullopt};
    EXPECT_EQ(f.call("import", c.args), c.answer) << c.name;
    EXPECT_EQ(f.log->taken(), c.log) << c.name;
  }
  // The placeholder tools list nothing and import nothing.
  PagesFixture f;
  NoImportTools none;
  NoPageOpHost host;
  // Leaves out the tab and window labels, which these two ops don't need.
  PageOpContext ctx{.browser = *f.browser, .import_tools = none, .host = host, .is_private = false};
  EXPECT_EQ(f.call(ctx, "import_sources"), core::Answer::json("[]"));
  EXPECT_EQ(f.call(ctx, "import", {{"id", "chrome"}}), core::Answer::error("unknown browser"));
}

TEST(SettingsOps, ImportSourcesKeepTheToolsOrder) {
  PagesFixture f;
  // A browser that isn't available is still listed, with its flag false.
  f.tools.sources = {{"chrome", "Google Chrome", true}, {"firefox", "Firefox", false}};
  EXPECT_EQ(f.call("import_sources"),
            core::Answer::json(R"([{"id":"chrome","name":"Google Chrome","available":true},)"
                               R"({"id":"firefox","name":"Firefox","available":false}])"));
}

TEST(SettingsOps, OpenResolvesLikeTheOmnibox) {
  struct Case {
    Json args;
    core::Answer answer;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {{{"url", "javascript:alert(1)"}, {"newtab", true}}, core::Answer::null(), {}},
      {{{"url", "https://example.com/a"}, {"newtab", true}},
       core::Answer::null(),
       {"post", "open browser-1 btab-1-2 https://example.com/a new"}},
      {{{"url", "https://example.com/a"}, {"newtab", "yes"}},
       core::Answer::null(),
       {"post", "open browser-1 btab-1-2 https://example.com/a same"}},
      {{{"url", "example.com"}},
       core::Answer::null(),
       {"post", "open browser-1 btab-1-2 https://example.com/ same"}},
      {{{"url", "mailto:someone@example.com"}},
       core::Answer::null(),
       {"ask mailto:someone@example.com"}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    EXPECT_EQ(f.call("open", c.args), c.answer) << c.args.dump();
    EXPECT_EQ(f.log->taken(), c.log) << c.args.dump();
  }
}

TEST(SettingsOps, SetDefaultBrowserOpensTheDesktopsChoice) {
  PagesFixture f;
  EXPECT_EQ(f.call("set_default_browser"), core::Answer::null());
  EXPECT_EQ(f.log->taken(), std::vector<std::string>{"default apps"});
  // Asking for the choice doesn't settle it, so the answer stays false afterwards.
  EXPECT_EQ(f.value(f.call("settings"))["default_browser"], false);
}

TEST(PageOps, UnknownOpsAreForbidden) {
  PagesFixture f;
  // Names are compared whole: a capital letter or a trailing space makes a known op unknown.
  for (const std::string op : {"History", "", "unknown", "settings "})
    EXPECT_EQ(f.call(op), core::Answer::error("forbidden")) << op;
}

}  // namespace
}  // namespace qm::browser::testing
