/*
 * The DownloadOps tests fill the browser's download list by hand, call a page op by name through a
 * PagesFixture, and check the answer, the list and what the fixture's log took. What was saved is
 * read back from downloads.json, so the list in memory and the file are checked apart. The
 * DownloadList test needs no fixture and checks how a new id is picked against the ids already in
 * a list.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "browser/downloads/download_list.h"
#include "browser/storage/record_json.h"
#include "pages_fixture.h"

namespace qm::browser::testing {
namespace {

TEST(DownloadOps, OpenAndRevealOnlyFilesThatAreThere) {
  struct Case {
    std::string op, id;
    std::vector<std::string> log;
  };
  // Only lends its directory: the cases need the paths before they are built, and each case then
  // runs on a fixture of its own.
  PagesFixture probe;
  const std::string there = (probe.files.dir.path() / "there.pdf").string();
  const std::string gone = (probe.files.dir.path() / "gone.pdf").string();
  // Only there.pdf is written, so entry 2 counts as done although its file is missing.
  std::ofstream(there) << "x";
  const Case cases[] = {
      {"download_open", "1", {"post", "open file " + there}},
      {"download_reveal", "1", {"post", "reveal " + there}},
      {"download_open", "2", {}},
      {"download_reveal", "9", {}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->downloads.lock() = {download("1", "https://a/x", "done", there),
                                    download("2", "https://a/y", "done", gone)};
    // The answer is null in all four cases, also for the missing file and for id 9, which no entry
    // has; only the log tells whether something was opened.
    EXPECT_EQ(f.call(c.op, {{"id", c.id}}), core::Answer::null()) << c.op << c.id;
    EXPECT_EQ(f.log->taken(), c.log) << c.op << c.id;
  }
}

TEST(DownloadOps, ListRemoveAndPrivateEntries) {
  PagesFixture f;
  *f.browser->downloads.lock() = {download("3", "https://a/p", "done", "/d/p", true),
                                  download("2", "https://a/x", "progress", "/d/x"),
                                  download("1", "https://a/y", "failed", "/d/y")};
  Json list = f.value(f.call("downloads"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "3");
  EXPECT_FALSE(list[0].contains("private"));
  // The eight fields are id, url, path, name, started, state, bytes and total, as spelled out in
  // the JSON further down.
  EXPECT_EQ(list[1].size(), 8u);

  EXPECT_EQ(f.call("download_remove", {{"id", "2"}}), core::Answer::null());
  auto saved = read_downloads(f.files.text("downloads.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);  // the private entry stays out of the file
  EXPECT_EQ(saved->front().id, "1");
  // Entries 3 and 1 are left: the private one is kept out of the file but stays in the list.
  EXPECT_EQ(f.browser->downloads.lock()->size(), 2u);

  drop_private_downloads(*f.browser);
  EXPECT_EQ(downloads_list(*f.browser), R"([{"id":"1","url":"https://a/y","path":"/d/y",)"
                                        R"("name":"y","started":0,"state":"failed",)"
                                        R"("bytes":0,"total":0}])");
  f.browser->downloads.lock()->clear();
  EXPECT_EQ(downloads_list(*f.browser), "[]");
}

TEST(DownloadOps, RetryStartsOnceForAFailedWebDownload) {
  struct Case {
    const char* name;
    Download entry;
    bool starts;
    std::string state_after;
  };
  const Case cases[] = {
      {"failed https", download("1", "https://a/x", "failed"), true, "progress"},
      {"failed http", download("1", "http://a/x", "failed"), true, "progress"},
      {"done", download("1", "https://a/x", "done"), false, "done"},
      {"in progress", download("1", "https://a/x", "progress"), false, "progress"},
      {"failed ftp", download("1", "ftp://a/x", "failed"), false, "failed"},
      {"other id", download("7", "https://a/x", "failed"), false, "failed"},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->downloads.lock() = {c.entry};
    const std::string started = c.starts ? R"({"started":true})" : R"({"started":false})";
    EXPECT_EQ(f.call("download_retry", {{"id", "1"}}), core::Answer::json(started)) << c.name;
    // By the time the op answers, a started retry's entry is already in progress, a state from
    // which no retry starts.
    EXPECT_EQ(f.browser->downloads.lock()->front().state, c.state_after) << c.name;
    // A second click while the first retry runs starts nothing.
    EXPECT_EQ(f.call("download_retry", {{"id", "1"}}), core::Answer::json(R"({"started":false})"))
        << c.name;
    EXPECT_EQ(f.log->taken().size(), c.starts ? 1u : 0u) << c.name;
  }
}

TEST(DownloadOps, RetryThatCannotStartLeavesTheEntryFailed) {
  PagesFixture f;
  *f.browser->downloads.lock() = {download("1", "https://a/x", "failed")};
  ScriptedCall ctx = f.context();
  // An entry left in progress here could never be retried, since a retry is taken only from the
  // failed state.
  ctx.actions.start_download_retry = [](const std::string&) { return false; };
  EXPECT_EQ(f.call(ctx, "download_retry", {{"id", "1"}}),
            core::Answer::json(R"({"started":false})"));
  EXPECT_EQ(f.browser->downloads.lock()->front().state, "failed");
}

TEST(DownloadList, IdsStayUnique) {
  struct Case {
    std::vector<std::string> taken;
    std::string id;
  };
  const Case cases[] = {
      {{}, "1000"},
      {{"999", "1001"}, "1000"},
      {{"1000"}, "1001"},
      {{"1000", "1001", "1002"}, "1003"},
  };
  for (const Case& c : cases) {
    std::vector<Download> list;
    for (const std::string& id : c.taken) list.push_back(download(id, "https://a/", "done"));
    // The search counts up from 1000 to the first id not taken: 1000, 1001 and 1002 give 1003,
    // while 999 and 1001 leave 1000 free.
    EXPECT_EQ(new_download_id(list, 1000), c.id);
  }
}

}  // namespace
}  // namespace qm::browser::testing
