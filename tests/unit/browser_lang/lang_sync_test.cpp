/*
 * Checks how the language choice travels between the browser, a cookie on the service host and the
 * signed-in profile. Three entry points are covered: sharing a new choice outwards, taking over
 * the cookie on focus, and comparing the profile's stamp with the local one at start. Where the
 * fixture is used, threads run inside the call, so the store, the server and applied can be read
 * on the next line. The last two tests do without it: one refuses threads, the other uses real
 * ones and so needs a lock and a poll.
 */
#include "browser/lang/lang_sync.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser/lang/lang_codes.h"
#include "lang_fixture.h"

namespace qm::browser {
namespace {

using testing::kClockMs;
using testing::LangFixture;
using Applied = std::vector<std::pair<std::string, std::uint64_t>>;

// There is no trimming or case folding in this check: the trailing space in "hi " and the capitals
// in "EN" both fail, so a caller that accepts such values must tidy them first.
TEST(LangCodes, OnlyTheThreeExactCodes) {
  for (const char* code : {"en", "ne", "hi"}) EXPECT_TRUE(is_supported_lang(code)) << code;
  for (const char* code : {"EN", "Ne", "fr", "", "en-US", "hi ", "english"})
    EXPECT_FALSE(is_supported_lang(code)) << code;
}

TEST(LangSync, SharingWritesTheCookieAndPushesTheProfileWhenSignedIn) {
  struct Case {
    const char* name;
    const char* code;
    bool signed_in;
    bool cookie;
    bool put;
  };
  const Case cases[] = {
      {"signed in", "ne", true, true, true},
      {"signed out: the cookie only", "hi", false, true, false},
      {"unsupported code: nothing", "fr", true, false, false},
      {"capitals are another code", "NE", true, false, false},
  };
  for (const Case& c : cases) {
    LangFixture f;
    // An unrelated cookie, to show below that the profile request carries it too.
    f.store->add("other", "1");
    if (c.signed_in) f.sign_in();
    f.sync()->share_browser_lang(c.code);
    // ASSERT and not EXPECT, since set[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(f.store->set.size(), c.cookie ? 1u : 0u) << c.name;
    if (c.cookie) {
      const platform::Cookie& cookie = f.store->set[0];
      EXPECT_EQ(cookie.name, "quillmk.lang") << c.name;
      EXPECT_EQ(cookie.value, c.code) << c.name;
      EXPECT_EQ(cookie.domain, "svc.test") << c.name;
      EXPECT_EQ(cookie.path, "/") << c.name;
      // One year in seconds: 365 * 86400 = 31536000.
      EXPECT_EQ(cookie.max_age, 365 * 86400) << c.name;
      EXPECT_TRUE(cookie.secure) << c.name;
      EXPECT_FALSE(cookie.http_only) << c.name;
      EXPECT_EQ(cookie.same_site, platform::Cookie::SameSite::lax) << c.name;
    }
    const auto requests = f.server.requests("/v1/me/prefs");
    ASSERT_EQ(requests.size(), c.put ? 1u : 0u) << c.name;
    if (c.put) {
      EXPECT_EQ(requests[0].method, "PUT") << c.name;
      // The request carries the store's cookies in the order they were added; the language cookie
      // just written is not among them.
      EXPECT_EQ(requests[0].header("cookie"), "other=1; qmk_session=tok") << c.name;
      EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"lang", c.code}}))
          << c.name;
    }
    // Sharing goes outwards; it must not apply the language to the browser a second time.
    EXPECT_TRUE(f.applied.empty()) << c.name;
  }
}

// Quotes are stripped from both ends and capitals folded before the code is checked, so a quoted
// NE becomes ne, although sharing refuses NE. The cookie has no stamp of its own, so the present
// clock time is used.
TEST(LangSync, AFocusTakesOverTheCookiesLanguage) {
  struct Case {
    const char* name;
    // A list and not a map, because a name may come twice and the order decides: with fr before
    // ne, the first is taken and then refused, and nothing is applied.
    std::vector<std::pair<std::string, std::string>> cookies;
    bool has_main = true;
    Applied want;
  };
  const Case cases[] = {
      {"quoted capitals", {{"quillmk.lang", "\"NE\""}}, true, {{"ne", kClockMs}}},
      {"several quotes", {{"quillmk.lang", "\"\"hi\"\""}}, true, {{"hi", kClockMs}}},
      {"unsupported", {{"quillmk.lang", "fr"}}, true, {}},
      {"quotes only", {{"quillmk.lang", "\"\""}}, true, {}},
      {"same as the browser", {{"quillmk.lang", "en"}}, true, {}},
      {"the first of two counts",
       {{"quillmk.lang", "hi"}, {"quillmk.lang", "ne"}},
       true,
       {{"hi", kClockMs}}},
      {"a bad first hides a good second",
       {{"quillmk.lang", "fr"}, {"quillmk.lang", "ne"}},
       true,
       {}},
      {"other names", {{"QUILLMK.LANG", "hi"}, {"lang", "hi"}}, true, {}},
      {"no main web view", {{"quillmk.lang", "hi"}}, false, {}},
  };
  for (const Case& c : cases) {
    LangFixture f;
    // Signed in on purpose, so that a stray profile write would show up in the requests.
    f.sign_in();
    for (const auto& [name, value] : c.cookies) f.store->add(name, value);
    f.store->has_main = c.has_main;
    f.sync()->start_adopt_lang_cookie();
    EXPECT_EQ(f.applied, c.want) << c.name;
    // Taking over writes no cookie back, even when the value read was quoted or in capitals.
    EXPECT_TRUE(f.store->set.empty()) << c.name;
    EXPECT_TRUE(f.server.requests().empty()) << c.name << ": the profile is not written here";
    // The cookies are asked for once, at the root of the service host, also when there is no main
    // web view.
    EXPECT_EQ(f.store->asked, std::vector<std::string>{"https://svc.test/"}) << c.name;
  }
}

// The profile's lang_set_ms is compared with the local stamp. A greater profile stamp, 2000
// against 1000, applies hi with stamp 2000 and writes the cookie, without a push. A greater local
// stamp writes the cookie and pushes the local code. Equal stamps do nothing. A missing, negative
// or fractional stamp counts as 0, so a local 5 wins against it and a local 0 ties.
TEST(LangSync, AtStartTheNewerOfProfileAndLocalChoiceWins) {
  struct Case {
    const char* name;
    qm::testing::TestResponse prefs;
    LocalLang local;
    Applied applied;
    std::optional<std::string> cookie;  // the language cookie written
    std::optional<std::string> put;     // the code pushed to the profile
  };
  auto ok = [](std::string body) { return qm::testing::TestResponse{200, {}, std::move(body)}; };
  // An unsupported profile code cannot be taken over but can be replaced: fr at 3000 against 1000
  // changes nothing, while fr at 500 loses to a local 1000 and hi is pushed. The two large stamps
  // differ by one and would be equal as doubles, so they must be compared as unsigned 64-bit
  // integers. In the last row the body is good and newer, and the status 500 alone rules it out.
  const Case cases[] = {
      {"newer profile",
       ok(R"({"lang":"hi","lang_set_ms":2000})"),
       {"en", 1000},
       {{"hi", 2000}},
       "hi",
       {}},
      {"older profile", ok(R"({"lang":"hi","lang_set_ms":1000})"), {"ne", 2000}, {}, "ne", "ne"},
      {"equal stamps", ok(R"({"lang":"hi","lang_set_ms":1000})"), {"en", 1000}, {}, {}, {}},
      {"no stamp, never chosen here", ok(R"({"lang":"hi"})"), {"en", 0}, {}, {}, {}},
      {"no stamp, chosen here", ok(R"({"lang":"hi"})"), {"ne", 5}, {}, "ne", "ne"},
      {"negative stamp counts as none",
       ok(R"({"lang":"hi","lang_set_ms":-5})"),
       {"ne", 1},
       {},
       "ne",
       "ne"},
      {"fractional stamp counts as none",
       ok(R"({"lang":"hi","lang_set_ms":2000.5})"),
       {"en", 0},
       {},
       {},
       {}},
      {"newer but unsupported",
       ok(R"({"lang":"fr","lang_set_ms":3000})"),
       {"en", 1000},
       {},
       {},
       {}},
      {"older and unsupported",
       ok(R"({"lang":"fr","lang_set_ms":500})"),
       {"hi", 1000},
       {},
       "hi",
       "hi"},
      {"lang not a string", ok(R"({"lang":7,"lang_set_ms":3000})"), {"hi", 1000}, {}, {}, {}},
      {"large unsigned stamps",
       ok(R"({"lang":"ne","lang_set_ms":18446744073709551615})"),
       {"en", 18446744073709551614u},
       {{"ne", 18446744073709551615u}},
       "ne",
       {}},
      {"not an object", ok(R"(["hi"])"), {"en", 5}, {}, {}, {}},
      {"not JSON", ok("{"), {"en", 5}, {}, {}, {}},
      {"server error", {500, {}, R"({"lang":"hi","lang_set_ms":9000})"}, {"en", 5}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    LangFixture f(c.prefs);
    f.sign_in();
    f.local = c.local;
    // True says that the work was started, not that it succeeded: rows with a broken body or a
    // server error return it as well.
    ASSERT_TRUE(f.sync()->start_lang_sync()) << c.name;
    // The wait is eight seconds whatever the profile holds; the fixture records it without
    // sleeping.
    EXPECT_EQ(f.slept, std::vector<std::chrono::milliseconds>{std::chrono::seconds(8)}) << c.name;
    EXPECT_TRUE(f.logged.empty()) << c.name << ": signed in, nothing is said";
    EXPECT_EQ(f.applied, c.applied) << c.name;
    ASSERT_EQ(f.store->set.size(), c.cookie ? 1u : 0u) << c.name;
    if (c.cookie) {
      EXPECT_EQ(f.store->set[0].value, *c.cookie) << c.name;
    }
    const auto requests = f.server.requests("/v1/me/prefs");
    ASSERT_FALSE(requests.empty()) << c.name;
    EXPECT_EQ(requests[0].method, "GET") << c.name;
    EXPECT_EQ(requests[0].header("cookie"), "qmk_session=tok") << c.name;
    // The GET comes first; a second request, the push, follows just when the local choice wins.
    ASSERT_EQ(requests.size(), c.put ? 2u : 1u) << c.name;
    if (c.put) {
      EXPECT_EQ(nlohmann::json::parse(requests[1].body), nlohmann::json({{"lang", *c.put}}))
          << c.name;
    }
  }
}

TEST(LangSync, SignedOutNothingReachesTheService) {
  LangFixture f(qm::testing::TestResponse{200, {}, R"({"lang":"hi","lang_set_ms":9000})"});
  f.store->add("quillmk.lang", "ne");
  // Stamp 1 is older than the profile's 9000, so asking the profile would have applied hi. The
  // cookie's ne differs from en as well, but start-up does not take it over.
  f.local = {"en", 1};
  auto sync = f.sync();
  ASSERT_TRUE(sync->start_lang_sync());
  // The line that tells a watcher the start-up comparison is over without asking.
  EXPECT_EQ(f.logged, std::vector<std::string>{
                          "[lang] start-up sync: not signed in, the profile is not asked\n"});
  sync->share_browser_lang("hi");
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_TRUE(f.applied.empty());
  // Start-up without a session leaves the cookie alone, so the single write comes from
  // share_browser_lang.
  ASSERT_EQ(f.store->set.size(), 1u) << "the cookie is still written after a change";
  EXPECT_EQ(f.store->set[0].value, "hi");
}

// Both rows are signed in, with a newer profile and a cookie that differs from the local language,
// so a step that ignored the stop would leave a trace.
TEST(LangSync, AfterStopNothingReachesTheStoreTheServiceOrTheSettings) {
  struct Case {
    const char* name;
    bool stop_during_the_wait;
  };
  for (const Case& c : {Case{"stopped before", false}, Case{"stopped during the wait", true}}) {
    LangFixture f(qm::testing::TestResponse{200, {}, R"({"lang":"hi","lang_set_ms":9000})"});
    f.sign_in();
    f.store->add("quillmk.lang", "ne");
    auto sync = f.sync();
    if (c.stop_during_the_wait) {
      // Runs inside the sleep, after the start has got its thread, so the stop has to be looked at
      // again once the wait is over.
      f.on_sleep = [&] { sync->stop(); };
      ASSERT_TRUE(sync->start_lang_sync());
    } else {
      sync->stop();
      // A start after the stop still reports true, although it has no effect.
      ASSERT_TRUE(sync->start_lang_sync());
      sync->start_adopt_lang_cookie();
      sync->share_browser_lang("hi");
    }
    // Even reading the cookies is too much after a stop, so asked must stay empty.
    EXPECT_TRUE(f.store->asked.empty()) << c.name;
    EXPECT_TRUE(f.store->set.empty()) << c.name;
    EXPECT_TRUE(f.server.requests().empty()) << c.name;
    EXPECT_TRUE(f.applied.empty()) << c.name;
  }
}

TEST(LangSync, AStartThatGetsNoThreadFails) {
  LangSyncEnv env;
  env.cookies = std::make_shared<testing::FakeCookieStore>();
  int tries = 0;
  env.spawn = [&tries](std::function<void()>) {
    // Counts the request and drops the work without running it.
    ++tries;
    return false;
  };
  auto sync = std::make_shared<LangSync>(std::move(env));
  EXPECT_FALSE(sync->start_lang_sync());
  sync->share_browser_lang("ne");  // no thread: dropped without a word
  // Three requests come from two calls, so at least one of the calls goes on to ask again after a
  // refusal.
  EXPECT_EQ(tries, 3);
}

TEST(LangSync, RealThreadsRunTheirWorkToTheEnd) {
  auto store = std::make_shared<testing::FakeCookieStore>();
  LangSyncEnv env;
  env.service_host = testing::kHost;
  env.cookies = store;
  // env.spawn is left as it comes, so the write happens on another thread and the test has to wait
  // for it.
  auto sync = std::make_shared<LangSync>(std::move(env));
  sync->spawn_cookie_writer("name", "value", testing::kHost, 1);
  // At most 500 rounds of 10 ms, about 5 seconds, ending early once the write is seen; a timeout
  // shows as the failed ASSERT below.
  for (int i = 0; i < 500; ++i) {
    {
      // The inner block releases the lock before the sleep, so the writing thread can take it in
      // the meantime.
      std::lock_guard lock(store->mu);
      if (!store->set.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(store->mu);
  ASSERT_EQ(store->set.size(), 1u);
  // The last argument counts days: 1 becomes 86400 seconds.
  EXPECT_EQ(store->set[0].max_age, 86400);
}

}  // namespace
}  // namespace qm::browser
