#include "cli/host/CrashReportWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/common/CrashReportFiles.h"
#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

void WriteAged(const fs::path& path, std::chrono::minutes age) {
  WriteFile(path, "report");
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(CrashReportWriterTest, KeepsTheFiftyNewestReports) {
  TempDir folder;
  // Report i is i minutes old, so reports 0..49 are the newest.
  for (int i = 0; i < 60; ++i) {
    WriteAged(folder / fmt::format("crash-cli-{:02}.txt", i), std::chrono::minutes(i));
  }
  CrashReportFiles::TryCleanup(folder.Str(), "crash-cli-", 50, 30);
  std::set<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.insert(fmt::format("crash-cli-{:02}.txt", i));
  EXPECT_EQ(NamesIn(folder.Path()), expected);
}

TEST(CrashReportWriterTest, DeletesOldReportsAndNeverTouchesOtherFiles) {
  TempDir folder;
  const auto old = std::chrono::hours(24 * 31);
  WriteAged(folder / "crash-cli-old.txt", old);
  WriteAged(folder / "crash-cli-new.txt", std::chrono::minutes(1));
  WriteAged(folder / "crash-desktop-old.txt", old);
  WriteAged(folder / "crash-cli-old.log", old);
  WriteAged(folder / "notes.txt", old);
  fs::create_directory(folder / "crash-cli-folder.txt");
  CrashReportFiles::TryCleanup(folder.Str(), "crash-cli-", 50, 30);
  EXPECT_EQ(NamesIn(folder.Path()),
            (std::set<std::string>{"crash-cli-new.txt", "crash-desktop-old.txt",
                                   "crash-cli-old.log", "notes.txt", "crash-cli-folder.txt"}));
}

TEST(CrashReportWriterTest, MissingFolderIsNoFailure) {
  TempDir folder;
  CrashReportFiles::TryCleanup((folder / "absent").string(), "crash-cli-", 50, 30);
  SUCCEED();
}

TEST(CrashReportWriterTest, DescribesNestedFailuresWithTheirTypes) {
  std::exception_ptr failure;
  try {
    try {
      throw IoError("The disk is full.");
    } catch (...) {
      std::throw_with_nested(InvalidOperationError("The save could not finish."));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  const std::string text = CrashReportFiles::DescribeFailure(failure);
  EXPECT_NE(text.find("InvalidOperationError"), std::string::npos) << text;
  EXPECT_NE(text.find(": The save could not finish.\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ---> kovra::IoError: The disk is full.\n"), std::string::npos) << text;
  EXPECT_EQ(CrashReportFiles::MessageOf(failure), "The save could not finish.");
}

}  // namespace
}  // namespace kovra
