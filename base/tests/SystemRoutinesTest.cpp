#include "base/SystemRoutines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/Library.h"
#include "platform/TempFile.h"
#include "platform/tests/OwnTempFolder.h"

namespace {

// One test, since every scratch file of the program has the same name.
TEST(TempFile, PrivateExclusiveRemovedOnCloseStaleTakenOver) {
  const std::string folder = platform::PrivateTempFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st;
  ASSERT_EQ(0, stat(folder.c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 077u);  // nobody else may look in

  const TempFileHandle f = CreateTempFile();
  ASSERT_NE(kInvalidTempFile, f);
  EXPECT_EQ(3, write(f, "abc", 3));
  const std::string path = folder + "YEL7B.tmp";
  EXPECT_EQ(0, access(path.c_str(), F_OK));

  // Another process cannot take the file while it is held.
  const pid_t child = fork();
  if (child == 0) _exit(CreateTempFile() == kInvalidTempFile ? 0 : 1);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  CloseTempFile(f);
  EXPECT_NE(0, access(path.c_str(), F_OK));
  CloseTempFile(kInvalidTempFile);

  // A file left behind by a process that ended is unlocked: it is taken over, emptied.
  FILE* stale = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, stale);
  std::fputs("left behind", stale);
  std::fclose(stale);
  const TempFileHandle again = CreateTempFile();
  ASSERT_NE(kInvalidTempFile, again);
  ASSERT_EQ(0, fstat(again, &st));
  EXPECT_EQ(0, st.st_size);
  CloseTempFile(again);
  EXPECT_EQ(kInvalidTempFile, platform::OpenPrivateTempFile("../escape"));
}

TEST(FpgaLibrary, LoadCallFree) {
  char text[32] = {};
  EXPECT_EQ(-3, CallFpgaLibrary(0, 0, nullptr, 0, nullptr, 0, text, 32));
  ASSERT_EQ(0, LoadFpgaLibrary());
  EXPECT_EQ(0, LoadFpgaLibrary());  // already loaded
  uint8_t b1[3] = {1, 2, 3};
  uint8_t b2[2] = {10, 20};
  EXPECT_EQ(100 + 200 + 6 + 30, CallFpgaLibrary(100, 200, b1, 3, b2, 2, text, 32));
  EXPECT_STREQ("sum 336", text);
  FreeFpgaLibrary();
  EXPECT_EQ(-3, CallFpgaLibrary(0, 0, nullptr, 0, nullptr, 0, text, 32));
  FreeFpgaLibrary();  // nothing loaded: nothing happens
}

TEST(FpgaLibrary, LoaderRefusals) {
  EXPECT_EQ(nullptr, platform::LoadLibraryByName("NoSuchLibraryAnywhere"));
  EXPECT_EQ(nullptr, platform::LoadLibraryByName("../PLIX2Lattice"));
  EXPECT_EQ(nullptr, platform::LoadLibraryByName(""));
  platform::LibraryHandle lib = platform::LoadLibraryByName("NoEntryLib");
  ASSERT_NE(nullptr, lib);  // found beside the program
  EXPECT_EQ(nullptr, platform::FindSymbol(lib, "PLIX2Lattice"));
  EXPECT_NE(nullptr, platform::FindSymbol(lib, "NotTheEntry"));
  platform::FreeLibrary(lib);
}

}  // namespace
