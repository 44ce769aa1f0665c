// Redirect resources: the resource-list JSON, names and aliases, priorities, exceptions, and the
// permission bits a list must carry for its filters to use a resource.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_fixture.h"

namespace qm::shields::filters {
namespace {

using testing::check;

// Two images that a list with mask 0 may use (the second leaves out "permission" altogether), a
// script that needs bit 1, and a template, which parses but is never served.
const char* kResources = R"([
  {"name": "1x1.gif", "aliases": ["1x1-transparent.gif"], "kind": {"mime": "image/gif"},
   "content": "R0lGODlhAQABAA==", "dependencies": [], "permission": 0},
  {"name": "2x2.png", "aliases": [], "kind": {"mime": "image/png"}, "content": "AAAA"},
  {"name": "noop.js", "aliases": ["noopjs"], "kind": {"mime": "application/javascript"},
   "content": "KGZ1bmN0aW9uKCl7fSkoKTs=", "dependencies": [], "permission": 1},
  {"name": "set.js", "kind": "template", "content": "", "permission": 0}
])";
// An expected redirect is the resource's mime type and its base64 content, unchanged, joined into
// a data URL.
const char* kGif = "data:image/gif;base64,R0lGODlhAQABAA==";
const char* kPng = "data:image/png;base64,AAAA";
const char* kNoop = "data:application/javascript;base64,KGZ1bmN0aW9uKCl7fSkoKTs=";

// Each case builds an engine from its own list and mask and sends it the same URL; only the
// request type varies. The block and the redirect are checked apart, since a filter whose resource
// can't be used must still block.
TEST(Redirect, ResourcesAndPermissions) {
  struct Case {
    const char* name;
    std::string list;
    // The list's mask must hold the bits the resource asks for. For noop.js, which asks for 1,
    // mask 3 will do (3 & 1 is 1), while mask 2 will not (2 & 1 is 0).
    std::uint8_t permission;
    std::string type;
    bool matched;
    // Empty when no redirect is expected, whether or not the request is blocked. In the "priority"
    // case both filters match and :5 beats :1, so the PNG is expected.
    std::optional<std::string> redirect;
  } cases[] = {
      {"by name", "||a.test/x$image,redirect=1x1.gif", 0, "image", true, kGif},
      {"by alias", "||a.test/x$image,redirect=1x1-transparent.gif", 0, "image", true, kGif},
      {"unknown resource still blocks", "||a.test/x$image,redirect=none.gif", 0, "image", true,
       std::nullopt},
      {"permission missing", "||a.test/x$script,redirect=noop.js", 0, "script", true, std::nullopt},
      {"permission carried", "||a.test/x$script,redirect=noop.js", 1, "script", true, kNoop},
      {"permission inside a wider mask", "||a.test/x$script,redirect=noopjs", 3, "script", true,
       kNoop},
      {"other bit only", "||a.test/x$script,redirect=noop.js", 2, "script", true, std::nullopt},
      {"redirect-rule alone does not block", "||a.test^$image,redirect-rule=1x1.gif", 0, "image",
       false, std::nullopt},
      {"redirect-rule with a block", "||a.test^\n||a.test^$image,redirect-rule=1x1.gif", 0, "image",
       true, kGif},
      {"priority", "||a.test^$image,redirect=1x1.gif:1\n||a.test^$image,redirect=2x2.png:5", 0,
       "image", true, kPng},
      {"exception for all redirects", "||a.test^$image,redirect=1x1.gif\n@@||a.test^$redirect", 0,
       "image", true, std::nullopt},
      {"exception for one name",
       "||a.test^$image,redirect=1x1.gif\n@@||a.test^$redirect-rule=2x2.png", 0, "image", true,
       kGif},
      {"exception for the chosen name",
       "||a.test^$image,redirect=1x1.gif\n@@||a.test^$redirect=1x1.gif", 0, "image", true,
       std::nullopt},
      {"template never served", "||a.test^$script,redirect=set.js", 0, "script", true,
       std::nullopt},
      {"cancelled block, no redirect", "||a.test^$image,redirect=1x1.gif\n@@||a.test^", 0, "image",
       false, std::nullopt},
  };
  auto resources = parse_resources(kResources);
  ASSERT_TRUE(resources);
  // The template counts as the fourth entry, so its case below fails to redirect when served, not
  // because parsing dropped it.
  ASSERT_EQ(resources->size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine = testing::engine_of(c.list, c.permission);
    // The resources go in before the check, as the engine needs them to turn a redirect name into
    // a data URL.
    engine.use_resources(*resources);
    // The URL ends in .gif even for script cases: the type passed here is what the $script and
    // $image options are tested against.
    CheckResult r = check(engine, "https://a.test/x.gif", "https://page.test/", c.type);
    EXPECT_EQ(r.matched, c.matched);
    EXPECT_EQ(r.redirect, c.redirect);
  }
}

// Two kinds of failure are kept apart. Text that is not a JSON array gives no value at all, while
// a bad entry inside an array is dropped and the list still parses, so "[]" and an array of bad
// entries both give a count of 0. The permission has to be a number that fits eight bits: 256, -1
// and the string "1" each cost the entry its place.
TEST(Redirect, ResourceListShapes) {
  struct Case {
    const char* json;
    std::optional<std::size_t> count;  // none: not a resource list
  } cases[] = {
      {"[]", 0},
      {"{}", std::nullopt},
      {"not json", std::nullopt},
      {R"([{"name": "a", "kind": "template", "content": ""}])", 1},
      {R"([{"name": "a", "kind": {"mime": "text/plain"}, "content": "YQ=="}])", 1},
      {R"([{"name": "a", "kind": {"mime": "text/plain"}, "content": "not base64"}])", 0},
      {R"([{"name": "a", "kind": {"mime": "text/plain"}, "content": "", "permission": 256}])", 0},
      {R"([{"name": "a", "kind": {"mime": "text/plain"}, "content": "", "permission": -1}])", 0},
      {R"([{"name": "a", "kind": {"mime": "text/plain"}, "content": "", "permission": "1"}])", 0},
      {R"([{"name": "a", "kind": {"mime": "a;b"}, "content": ""}])", 0},
      {R"([{"name": "a", "kind": "script", "content": ""}])", 0},
      {R"([{"name": "a", "kind": "template", "content": "", "aliases": [1]}])", 0},
      {R"([{"name": 5, "kind": "template", "content": ""}])", 0},
      {R"([{"kind": "template", "content": ""}, 3, null])", 0},
  };
  for (const auto& c : cases) {
    auto resources = parse_resources(c.json);
    // An ASSERT, so that a mismatch ends the test here; past it, a parsed list means that c.count
    // holds a value to dereference.
    ASSERT_EQ(resources.has_value(), c.count.has_value()) << c.json;
    if (resources) {
      EXPECT_EQ(resources->size(), *c.count) << c.json;
    }
  }
}

}  // namespace
}  // namespace qm::shields::filters
