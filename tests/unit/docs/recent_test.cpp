/*
 * Checks the list of recently opened documents: its order and its limit, the JSON file that keeps
 * it, and which file contents a load accepts. RecentDocuments keeps its entries in a Docs state
 * handed to it, so a fresh Docs with a second RecentDocuments on the same folder plays a restart
 * and sees just what reached the disk.
 */
#include <gtest/gtest.h>

#include "docs/recent/recent_documents.h"
#include "support/test_files.h"

namespace qm::docs {
namespace {

using qm::testing::TempDir;

TEST(Recent, NewestFirstTwelveWithoutDuplicatesAndWrittenAtOnce) {
  TempDir dir;
  Docs docs;
  int changes = 0;
  RecentDocuments recent(docs, dir / "data", [&changes] { ++changes; });
  // The limit is 12, so the 13th add pushes out /f/0 and leaves 12 down to 1. Adding /f/5 again
  // then moves it to the front and drops nothing: 5, 12, 11 and so on. A move counts as a change
  // too, hence 13 + 1 = 14 calls.
  for (int i = 0; i < 13; ++i) recent.add("/f/" + std::to_string(i) + ".docx");
  recent.add("/f/5.docx");
  const auto list = recent.list();
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), "/f/5.docx");
  EXPECT_EQ(list[1], "/f/12.docx");
  EXPECT_EQ(std::count(list.begin(), list.end(), "/f/5.docx"), 1);
  EXPECT_EQ(std::find(list.begin(), list.end(), "/f/0.docx"), list.end());  // the oldest went
  EXPECT_EQ(changes, 14);
  // No pool was passed, so add() has written the file by the time it returns and the test can read
  // it without waiting.
  const std::string text = qm::testing::read_file(dir / "data/recent-documents.json");
  EXPECT_TRUE(text.starts_with("[\n  \"/f/5.docx\",\n  \"/f/12.docx\""));

  Docs again;
  RecentDocuments reloaded(again, dir / "data");
  reloaded.load();
  EXPECT_EQ(reloaded.list(), list);
  reloaded.clear();
  EXPECT_FALSE(std::filesystem::exists(dir / "data/recent-documents.json"));
  Docs third;
  RecentDocuments after_clear(third, dir / "data");
  after_clear.load();
  EXPECT_TRUE(after_clear.list().empty());
}

// Written on the pool, one write at a time: whatever order the writes take, the file ends with
// the newest list, and a clear in between is not undone by an older write.
TEST(Recent, WrittenOnThePoolTheNewestListWins) {
  TempDir dir;
  Docs docs;
  {
    // Declared before the list, so it is destroyed after it. The file is read once both are gone,
    // when no write is left to run.
    util::WorkerPool pool;
    RecentDocuments recent(docs, dir / "data", {}, &pool);
    for (int i = 0; i < 40; ++i) recent.add("/f/" + std::to_string(i) + ".docx");
    recent.clear();
    recent.add("/f/last.docx");
    recent.add("/f/newest.docx");
  }  // the pool finishes its tasks
  EXPECT_EQ(qm::testing::read_file(dir / "data/recent-documents.json"),
            recent_file_text({"/f/newest.docx", "/f/last.docx"}));
}

TEST(Recent, LoadKeepsTheFirstTwelveAbsolutePaths) {
  // A relative path at each end shows that such entries are skipped without taking one of the
  // twelve places: /abs/0 to /abs/11 remain.
  std::string many = "[\"relative.docx\", ";
  for (int i = 0; i < 20; ++i) many += "\"/abs/" + std::to_string(i) + ".docx\", ";
  many += "\"also/relative.docx\"]";
  struct Case {
    const char* what;
    std::string text;
    std::size_t count;
    const char* first;
  };
  // One entry of the wrong type empties the whole result, unlike a relative path, which drops out
  // alone.
  const Case cases[] = {
      {"20 absolute, 2 relative", many, 12, "/abs/0.docx"},
      {"not JSON", "[\"/a.docx\"", 0, nullptr},
      {"not an array", "{\"a\": 1}", 0, nullptr},
      {"an entry not a text", "[\"/a.docx\", 3]", 0, nullptr},
      {"empty", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto paths = parse_recent_file(c.text);
    EXPECT_EQ(paths.size(), c.count) << c.what;
    // EXPECT_EQ does not stop the test, so this keeps front() off an empty vector after a wrong
    // count.
    if (c.first && !paths.empty()) {
      EXPECT_EQ(paths.front(), c.first) << c.what;
    }
  }
  EXPECT_EQ(parse_recent_file(many).back(), "/abs/11.docx");
}

TEST(Recent, WithoutADataFolderNothingIsWritten) {
  Docs docs;
  RecentDocuments recent(docs, std::nullopt);
  recent.add("/x.docx");
  EXPECT_EQ(recent.list(), std::vector<std::filesystem::path>{"/x.docx"});  // memory stays right
  EXPECT_FALSE(recent.file());
}

}  // namespace
}  // namespace qm::docs
