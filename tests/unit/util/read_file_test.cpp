#include "util/read_file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qm::util
