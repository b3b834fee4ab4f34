/*
 * Tests CVXFile, a file wrapper opened with a path and an fopen-style mode. Read and Write work at
 * the current position or at an explicit offset and origin, Size leaves the position alone, and
 * Remove closes and deletes the file. A file that failed to open reads and writes nothing, reports
 * size -1, and refuses Remove.
 */
#include "runtime/http/CVXFile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vx::test {
namespace {

std::string tempPath(const char* name) {
  // The process id in the name keeps runs in parallel from sharing a file.
  return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))).string();
}

TEST(CVXFileTest, WritesReadsAtOffsetsAndKeepsThePositionWhenSized) {
  std::string path = tempPath("vx-file-");
  CVXFile file(path, "w+b");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Write("hello world", 11), 11u);
  // Writing "W" at offset 6 turns "hello world" into "hello World".
  EXPECT_EQ(file.Write("W", 1, 6), 1u);
  EXPECT_TRUE(file.Seek(2, SEEK_SET));
  EXPECT_EQ(file.Size(), 11);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 3), 3u) << "reads on from where Seek left it";
  EXPECT_EQ(std::string(buffer, 3), "llo");
  // Offset -5 from SEEK_END starts at byte 6, giving "World".
  EXPECT_EQ(file.Read(buffer, 5, -5, SEEK_END), 5u);
  EXPECT_EQ(std::string(buffer, 5), "World");
  EXPECT_TRUE(file.Rewind());
  EXPECT_EQ(file.Read(buffer, 16), 11u);
  EXPECT_TRUE(file.Remove());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CVXFileTest, ClosedOrMissingFileDoesNothing) {
  // A path inside a missing directory, so opening fails.
  CVXFile file(tempPath("/nonexistent-dir/vx-"), "rb");
  char buffer[4];
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.Write("x", 1), 0u);
  EXPECT_EQ(file.Size(), -1);
  EXPECT_FALSE(file.Remove());
}

}  // namespace
}  // namespace vx::test
