/*
 * Checks the real machine's volume list and unbuffered access to a real file. The file test makes
 * a 2048-byte scratch file in the working folder, named by process id, moves 512-byte blocks
 * through it, then opens it from several objects to try the lock, and removes it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/BlockVolumes.h"

namespace {

TEST(BlockVolumes, TheRootFileSystemIsListed) {
  std::vector<platform::MountedVolume> v = platform::MountedVolumes();
  EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](const auto& m) { return m.root == "/"; }));
  for (const auto& m : v) EXPECT_EQ(m.root.back(), '/') << m.root;
}

// Unbuffered blocks from and into buffers that are not aligned themselves.
TEST(BlockFile, MovesWholeBlocksAndReportsTheEnd) {
  const std::string path = "BlockFileTest." + std::to_string(getpid()) + ".bin";
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> zeros(2048, 0);
    fwrite(zeros.data(), 1, zeros.size(), f);
    fclose(f);
  }
  platform::BlockFile file;
  if (!file.Open(path, false)) {
    remove(path.c_str());
    GTEST_SKIP() << "the build folder's file system refuses unbuffered access";
  }
  // The spare byte in front puts the data at an odd address, data() + 1, and the 0xEE fill differs
  // from both the file's zeros and the start of the pattern.
  std::vector<uint8_t> out(512 + 1), in(1024 + 1, 0xEE);
  for (size_t i = 0; i < 512; ++i) out[i + 1] = uint8_t(i * 13);
  EXPECT_EQ(file.Write(512, out.data() + 1, 512), 512);
  EXPECT_EQ(file.Read(512, in.data() + 1, 512), 512);
  EXPECT_TRUE(std::equal(out.begin() + 1, out.end(), in.begin() + 1));
  // Of the 1024 bytes asked for, 2048 - 1536 = 512 exist, so the result is a short count and not
  // an error.
  EXPECT_EQ(file.Read(1536, in.data() + 1, 1024), 512);  // the file ends after one block
  EXPECT_EQ(file.Read(3, in.data(), 512), -1);           // unaligned offsets are refused
  platform::BlockFile other;
  EXPECT_FALSE(other.Open(path, true)) << "exclusive while another holds its lock";
  file.Close();
  EXPECT_TRUE(other.Open(path, true));
  platform::BlockFile third;
  EXPECT_FALSE(third.Open(path, true));
  EXPECT_FALSE(third.Open(path + ".missing", false));
  other.Close();
  remove(path.c_str());
}

}  // namespace
