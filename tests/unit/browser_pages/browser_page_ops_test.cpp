/*
 * Drives BrowserPageOps through run() with complete page calls and checks both the answer and what
 * reached the fixture's log. The same clear_data op is sent from a shared and a private tab, to
 * show that the tab and its privacy come from the call itself. An unknown op answers "forbidden"
 * and logs nothing.
 */
#include "browser/pageops/browser_page_ops.h"

#include <gtest/gtest.h>

#include "pages_fixture.h"

namespace qm::browser {
namespace {

using testing::PagesFixture;

// A call through the command's interface runs the op with the calling tab, window and privacy.
TEST(BrowserPageOpsTest, RunsTheOpForTheCallingTab) {
  PagesFixture f;
  testing::ScriptedCall scripted = f.context();
  BrowserPageOps ops([&f]() -> Browser& { return *f.browser; }, f.tools, scripted.host);
  struct Case {
    PageCall call;
    core::Answer answer;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {{"btab-1-2", "settings", "browser-1", false, "clear_data", R"({"what":"cookies"})"},
       core::Answer::null(),
       {"clear btab-1-2 shared"}},
      {{"btab-5-9", "settings", "browser-5", true, "clear_data", R"({"what":"cookies"})"},
       core::Answer::null(),
       {"clear btab-5-9 private"}},
      {{"btab-1-2", "settings", "browser-1", false, "no_such_op", "null"},
       core::Answer::error("forbidden"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.tab + " " + c.call.op);
    f.log->calls.clear();
    EXPECT_EQ(ops.run(c.call), c.answer);
    std::vector<std::string> seen;
    // The log also holds "post" entries; they are dropped so that only the op's own effect is
    // compared.
    for (const std::string& s : f.log->taken())
      if (s != "post") seen.push_back(s);
    EXPECT_EQ(seen, c.log);
  }
}

}  // namespace
}  // namespace qm::browser
