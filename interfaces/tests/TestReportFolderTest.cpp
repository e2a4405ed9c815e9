// Range files named without a folder come from the program's folder, not from the current
// directory (which the service steps change).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "app/IOFiles.h"
#include "interfaces/TestReport.h"

namespace reportfolder {

namespace fs = std::filesystem;

TEST(TestReportFolder, ARangeFileWithoutAFolderIsReadFromTheProgramsFolder) {
  static int argc = 1;
  static char name[] = "qg_interfaces_tests";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  const bool ownFiles = !IOFiles::Instance();
  IOFiles::Create();
  const fs::path programDir = QCoreApplication::applicationDirPath().toStdString();
  const std::string file = "ranges-" + std::to_string(::getpid()) + ".txt";
  // The same name in the current directory holds another text.
  const fs::path here = fs::temp_directory_path() / ("report-folder-" + std::to_string(::getpid()));
  fs::create_directories(here);
  const fs::path before = fs::current_path();
  fs::current_path(here);
  std::ofstream(programDir / file, std::ios::binary) << "Gain 1.0 # 5%\r\n";
  std::ofstream(here / file, std::ios::binary) << "Gain 9.0 # 5%\r\n";

  TestReport::InitModule();
  TestReport::Reset();
  ASSERT_TRUE(TestReport::OpenRead(file.c_str()));
  TestReport::TestValue gain;
  EXPECT_TRUE(TestReport::ReadGain(gain, true));
  EXPECT_NEAR(gain.lower, 0.95, 1e-12);
  TestReport::CloseRead();
  // A full path is taken as it is.
  ASSERT_TRUE(TestReport::OpenRead((here / file).c_str()));
  EXPECT_TRUE(TestReport::ReadGain(gain, true));
  EXPECT_NEAR(gain.lower, 8.55, 1e-12);
  TestReport::CloseRead();
  EXPECT_FALSE(TestReport::OpenRead("no-such-range-file.txt"));
  TestReport::Reset();

  if (ownFiles) IOFiles::Destroy();
  fs::current_path(before);
  std::error_code ignored;
  fs::remove(programDir / file, ignored);
  fs::remove_all(here, ignored);
}

}  // namespace reportfolder
