/*
 * Checks the two page ops that depend on data from the network: the new tab page's answer and the
 * fetching of a page's source. The first test gives service bodies straight to `newtab_answer`;
 * the others run the ops through `PagesFixture` with a scripted fetch. Together they pin down that
 * bad or missing service data turns into nulls, while a failed source fetch turns into an error
 * answer.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "browser/pageops/newtab_answer.h"
#include "pages_fixture.h"

namespace qm::browser::testing {
namespace {

TEST(NewtabOp, HeroAndTodayFromTheServiceBodies) {
  struct Case {
    const char* name;
    std::optional<std::string> hero, today;
    Json expect_hero, expect_today;
  };
  // What a hero looks like when its body parsed but held nothing usable: the five members are
  // present and null. A body that is absent or isn't JSON gives a plain null instead.
  const Json all_null = {{"src", nullptr},
                         {"title", nullptr},
                         {"artist", nullptr},
                         {"license", nullptr},
                         {"page", nullptr}};
  // A `src` is kept only as a path on the service's own origin, so "/img/a.jpg" gets the origin
  // put in front. "//evil.test/x.jpg" also begins with a slash but names another host, and
  // "@evil.test/x.jpg" joined to the origin would turn the origin's host into user info. The other
  // members pass through with any type, and unlisted ones such as "x" are dropped. `today` is the
  // first pick as it stands, even the number 7.
  const Case cases[] = {
      {"both failed", std::nullopt, std::nullopt, nullptr, nullptr},
      {"full hero",
       R"({"src":"/img/a.jpg","title":"T","artist":"A","license":"CC","page":"/p","x":1})",
       R"({"picks":[{"label":"L","url":"https://x/"},{"label":"second"}]})",
       {{"src", std::string(kServiceOrigin) + "/img/a.jpg"},
        {"title", "T"},
        {"artist", "A"},
        {"license", "CC"},
        {"page", "/p"}},
       {{"label", "L"}, {"url", "https://x/"}}},
      {"members of any type",
       R"({"src":5,"title":{"a":1},"page":[1]})",
       R"({"picks":[7]})",
       {{"src", nullptr},
        {"title", {{"a", 1}}},
        {"artist", nullptr},
        {"license", nullptr},
        {"page", {1}}},
       7},
      {"src of another host", R"({"src":"//evil.test/x.jpg"})", R"({"picks":[]})", all_null,
       nullptr},
      {"src after the origin's host", R"({"src":"@evil.test/x.jpg"})", R"({"picks":{}})", all_null,
       nullptr},
      {"src a full url", R"({"src":"https://evil.test/x.jpg"})", R"([1])", all_null, nullptr},
      {"hero no object", R"([1,2])", R"({"nopicks":1})", all_null, nullptr},
      {"not json", "<html>", "{", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Settings s;
    s.language = "ne";
    Json answer = Json::parse(newtab_answer(true, s, kServiceOrigin, {c.hero, c.today}));
    EXPECT_EQ(answer["private"], true) << c.name;
    EXPECT_EQ(answer["settings"]["language"], "ne") << c.name;
    EXPECT_EQ(answer["hero"], c.expect_hero) << c.name;
    EXPECT_EQ(answer["today"], c.expect_today) << c.name;
  }
}

TEST(NewtabOp, NeverFails) {
  PagesFixture f;
  ScriptedCall ctx = f.context();
  // A fetch that throws must count as two absent bodies, so the page still gets its settings.
  ctx.actions.fetch_newtab = []() -> NewtabBodies { throw std::runtime_error("task cancelled"); };
  Json answer = f.value(f.call(ctx, "newtab"));
  EXPECT_EQ(answer["hero"], nullptr);
  EXPECT_EQ(answer["today"], nullptr);
  EXPECT_EQ(answer["private"], false);
  EXPECT_TRUE(answer["settings"].is_object());
}

TEST(SourceOp, FetchesOnlyWebPages) {
  struct Case {
    Json args;
    core::Answer answer;
    std::vector<std::string> fetched;
  };
  // The first three rows must be refused before anything is fetched, hence their empty `fetched`
  // lists. Missing arguments count as a bad address too.
  const Case cases[] = {
      {{{"url", "file:///etc/passwd"}}, core::Answer::error("bad url"), {}},
      {{{"url", "htt"}}, core::Answer::error("bad url"), {}},
      {nullptr, core::Answer::error("bad url"), {}},
      {{{"url", "https://ok.test/"}},
       core::Answer::json(R"({"text":"<p>hi</p>"})"),
       {"https://ok.test/"}},
      {{{"url", "https://down.test/"}},
       core::Answer::error("could not connect"),
       {"https://down.test/"}},
      {{{"url", "https://throws.test/"}},
       core::Answer::error("task failed"),
       {"https://throws.test/"}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    ScriptedCall ctx = f.context();
    std::vector<std::string> fetched;
    // The address picks the outcome, so one function serves all rows. It is recorded first, so
    // fetches that fail or throw are counted too. The text of a failure and that of an exception
    // both become the op's error answer.
    ctx.actions.fetch_source = [&](const std::string& url) -> util::Result<std::string> {
      fetched.push_back(url);
      if (url.find("down") != std::string::npos) return util::fail("could not connect");
      if (url.find("throws") != std::string::npos) throw std::runtime_error("task failed");
      return std::string("<p>hi</p>");
    };
    EXPECT_EQ(f.call(ctx, "source", c.args), c.answer) << c.args.dump();
    EXPECT_EQ(fetched, c.fetched) << c.args.dump();
  }
}

}  // namespace
}  // namespace qm::browser::testing
