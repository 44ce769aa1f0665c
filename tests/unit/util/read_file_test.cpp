#include "util/read_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/test_files.h"

namespace qm::util {
namespace {

TEST(ReadFile, WholeFileOrTheSystemsError) {
  qm::testing::TempDir dir;
  const std::string bytes("a\0b\r\n\xff", 6);
  std::ofstream(dir.path() / "f", std::ios::binary) << bytes;
  const auto got = read_file(dir.path() / "f");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, bytes);

  const auto missing = read_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  EXPECT_FALSE(read_file(dir.path()));  // a folder is no file
}

// A pipe or device where a file was expected (a state file replaced by a FIFO) is refused at
// once: reading it would wait for a writer that never comes.
TEST(ReadFile, OnlyRegularFilesAreRead) {
  qm::testing::TempDir dir;
  const auto fifo = dir.path() / "recent-documents.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto got = read_file(fifo);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), fifo.string() + ": is not a regular file");
  EXPECT_FALSE(read_file("/dev/null"));
}

}  // namespace
}  // namespace qm::util
