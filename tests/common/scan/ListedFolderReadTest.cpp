#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/fs/OpenBelowRoot.h"
#include "core/common/fs/RegularFileReadStream.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kOwn = "the file the walk listed";
const std::string kSecret = "outside the working folder";

std::string ReadAll(IReadStream& stream, std::size_t blockSize) {
  std::string text;
  std::vector<std::uint8_t> block(blockSize);
  for (;;) {
    const std::size_t got = stream.Read(block);
    if (got == 0) return text;
    text.append(reinterpret_cast<const char*>(block.data()), got);
  }
}

// The walk's entry for `logicalPath`, with the folder it was listed in still held.
WorkingFolderEntry ListedEntry(const fs::path& root, const std::string& logicalPath) {
  WorkingFolderFileSource source(root.string(), nullptr, false);
  const auto stream = source.EnumerateEntries({});
  WorkingFolderEntry entry;
  std::optional<WorkingFolderEntry> found;
  while (stream->Next(entry)) {
    if (entry.LogicalPath == logicalPath) found = entry;
  }
  if (!found) throw std::runtime_error("The walk did not list " + logicalPath);
  return *found;
}

// What stands at a listed file's place changes after the walk listed it and before its reader
// opens it. The reader opens it from the folder the walk held, or by its path below the walk's
// root where nothing on the way may be a link; either way it never follows a link there or on
// the way, and never reads anything but a regular file.
TEST(ListedFolderReadTest, AChangeBetweenListingAndOpenIsNeverFollowed) {
  enum class Outcome { Reads, Refused, Gone };
  struct Expected {
    Outcome outcome;
    std::string content;  // what Reads yields
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& work, const fs::path& outside)> change;
    Expected fromFolder;
    Expected belowRoot;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](const fs::path&, const fs::path&) {}, {Outcome::Reads, kOwn},
       {Outcome::Reads, kOwn}},
      {"file replaced by a link to a file outside",
       [](const fs::path& work, const fs::path& outside) {
         fs::remove(work / "dir/file.txt");
         fs::create_symlink(outside / "dir/file.txt", work / "dir/file.txt");
       },
       {Outcome::Refused, ""}, {Outcome::Refused, ""}},
      {"file replaced by a link to its own folder",
       [](const fs::path& work, const fs::path&) {
         fs::remove(work / "dir/file.txt");
         fs::create_symlink(".", work / "dir/file.txt");
       },
       {Outcome::Refused, ""}, {Outcome::Refused, ""}},
      {"file replaced by a real folder",
       [](const fs::path& work, const fs::path&) {
         fs::remove(work / "dir/file.txt");
         fs::create_directory(work / "dir/file.txt");
         WriteFile(work / "dir/file.txt/inner.txt", kSecret);
       },
       {Outcome::Refused, ""}, {Outcome::Refused, ""}},
      {"file replaced by a FIFO",
       [](const fs::path& work, const fs::path&) {
         fs::remove(work / "dir/file.txt");
         ASSERT_EQ(::mkfifo((work / "dir/file.txt").c_str(), 0600), 0);
       },
       {Outcome::Refused, ""}, {Outcome::Refused, ""}},
      {"file deleted",
       [](const fs::path& work, const fs::path&) { fs::remove(work / "dir/file.txt"); },
       {Outcome::Gone, ""}, {Outcome::Gone, ""}},
      {"its folder moved away and a link to a folder outside put in its place",
       [](const fs::path& work, const fs::path& outside) {
         fs::rename(work / "dir", work / "moved");
         fs::create_directory_symlink(outside / "dir", work / "dir");
       },
       {Outcome::Reads, kOwn}, {Outcome::Gone, ""}},
      {"its folder moved away and a real folder with another file put in its place",
       [](const fs::path& work, const fs::path& outside) {
         fs::rename(work / "dir", work / "moved");
         fs::copy(outside / "dir", work / "dir", fs::copy_options::recursive);
       },
       {Outcome::Reads, kOwn}, {Outcome::Reads, kSecret}},
  };
  for (const bool belowRoot : {false, true}) {
    if (belowRoot && !OpenBelowRoot::Available()) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (belowRoot ? ", opened below the root" : ""));
      TempDir temp;
      const fs::path work = temp / "work";
      const fs::path outside = temp / "outside";
      WriteFile(work / "dir/file.txt", kOwn);
      WriteFile(outside / "dir/file.txt", kSecret);
      const WorkingFolderEntry entry = ListedEntry(work, "dir/file.txt");
      ASSERT_EQ(entry.Kind, WorkingFolderEntryKind::RegularFile);
      ASSERT_NE(entry.Folder, nullptr);
      const int rootFd = ::open(work.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(rootFd, 0);
      c.change(work, outside);

      std::optional<std::string> read;
      bool refused = false;
      bool gone = false;
      try {
        std::optional<RegularFileReadStream> stream;
        if (belowRoot) {
          stream.emplace(entry.PhysicalPath, rootFd, entry.LogicalPath);
        } else {
          stream.emplace(entry.PhysicalPath, entry.Folder->Fd());
        }
        read = ReadAll(*stream, 65536);
      } catch (const FileNotFoundError&) {
        gone = true;
      } catch (const DirectoryNotFoundError&) {
        gone = true;
      } catch (const IoError& error) {
        refused = true;
        EXPECT_NE(std::string(error.what()).find(entry.PhysicalPath), std::string::npos)
            << error.what();
      }
      ::close(rootFd);
      const Expected& expected = belowRoot ? c.belowRoot : c.fromFolder;
      switch (expected.outcome) {
        case Outcome::Reads:
          ASSERT_TRUE(read.has_value());
          EXPECT_EQ(*read, expected.content);
          break;
        case Outcome::Refused:
          EXPECT_TRUE(refused);
          EXPECT_FALSE(read.has_value()) << *read;
          break;
        case Outcome::Gone:
          EXPECT_TRUE(gone);
          EXPECT_FALSE(read.has_value()) << *read;
          break;
      }
      EXPECT_EQ(ReadFile(outside / "dir/file.txt"), kSecret);
    }
  }
}

// Only files carry the folder they were listed in; a folder, a link or a special file never does,
// also when the entry object is reused from a file before it.
TEST(ListedFolderReadTest, OnlyFileEntriesCarryTheirFolder) {
  TempDir temp;
  WriteFile(temp / "a/file.txt", "x");
  WriteFile(temp / "a/other.txt", "y");
  ASSERT_EQ(::link((temp / "a/other.txt").c_str(), (temp / "a/second.txt").c_str()), 0);
  fs::create_symlink("file.txt", temp / "a/link");
  ASSERT_EQ(::mkfifo((temp / "a/fifo").c_str(), 0600), 0);
  fs::create_directory(temp / "a/sub");
  WorkingFolderFileSource source(temp.Str(), nullptr, true);
  const auto stream = source.EnumerateEntries({});
  WorkingFolderEntry entry;
  int files = 0;
  while (stream->Next(entry)) {
    SCOPED_TRACE(entry.ToString());
    const bool isFile = entry.Kind == WorkingFolderEntryKind::RegularFile ||
                        entry.Kind == WorkingFolderEntryKind::Hardlink;
    EXPECT_EQ(entry.Folder != nullptr, isFile);
    if (!isFile) continue;
    ++files;
    struct stat listed {};
    struct stat held {};
    ASSERT_EQ(::stat(fs::path(entry.PhysicalPath).parent_path().c_str(), &listed), 0);
    ASSERT_EQ(::fstat(entry.Folder->Fd(), &held), 0);
    EXPECT_EQ(listed.st_ino, held.st_ino);
    EXPECT_EQ(listed.st_dev, held.st_dev);
  }
  EXPECT_EQ(files, 3);
}

// A read that gives fewer bytes than asked ends the stream only once the bytes reach the length
// the file had when it was opened; a file that grew or shrank since is read to its real end.
TEST(ListedFolderReadTest, TheStreamEndsWhereTheFileEnds) {
  struct Case {
    const char* name;
    std::size_t length;
    std::size_t blockSize;
    std::string appendAfterOpen;
    std::size_t truncateAfterOpenTo;  // npos: left alone
  };
  const std::size_t npos = std::string::npos;
  const std::vector<Case> cases = {
      {"empty", 0, 4096, "", npos},
      {"shorter than one read", 100, 4096, "", npos},
      {"exactly one read", 4096, 4096, "", npos},
      {"several reads", 10000, 4096, "", npos},
      {"grew after opening, still within one read", 100, 4096, "grown", npos},
      {"grew after opening past one read", 4000, 4096, std::string(300, 'g'), npos},
      {"shrank after opening", 3000, 4096, "", 1000},
      {"emptied after opening", 3000, 4096, "", 0},
      // Read whole with one call and handed out in pieces.
      {"read whole", 10000, 4096, "", npos},
      {"read whole, grew after opening", 10000, 4096, std::string(300, 'g'), npos},
      {"read whole, shrank after opening", 10000, 4096, "", 5000},
      {"just too long to read whole", RegularFileReadStream::kWholeReadBytes, 8192, "", npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::string content(c.length, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    WriteFile(temp / "f", content);
    RegularFileReadStream stream((temp / "f").string());
    EXPECT_EQ(stream.LengthHint(), c.length);
    if (!c.appendAfterOpen.empty()) {
      WriteFile(temp / "f", content + c.appendAfterOpen);
      content += c.appendAfterOpen;
    }
    if (c.truncateAfterOpenTo != npos) {
      fs::resize_file(temp / "f", c.truncateAfterOpenTo);
      content.resize(c.truncateAfterOpenTo);
    }
    EXPECT_EQ(ReadAll(stream, c.blockSize), content);
    EXPECT_EQ(stream.Read(std::span<std::uint8_t>()), 0u);
  }
}

// A small file read in pieces is read whole into a buffer of the reading thread: two such
// streams open at once on one thread each hand out their own bytes, and the length left counts
// what was handed out, not what was read ahead.
TEST(ListedFolderReadTest, SmallFilesReadInPiecesOnOneThreadKeepTheirOwnBytes) {
  TempDir temp;
  const std::string first(20000, 'a');
  const std::string second(30000, 'b');
  WriteFile(temp / "first", first);
  WriteFile(temp / "second", second);
  RegularFileReadStream one((temp / "first").string());
  RegularFileReadStream two((temp / "second").string());
  std::vector<std::uint8_t> block(8192);
  std::string fromOne;
  std::string fromTwo;
  ASSERT_EQ(one.Read(block), block.size());
  fromOne.append(block.begin(), block.end());
  EXPECT_EQ(one.LengthHint(), first.size() - block.size());
  ASSERT_EQ(two.Read(block), block.size());
  fromTwo.append(block.begin(), block.end());
  EXPECT_EQ(two.LengthHint(), second.size() - block.size());
  fromOne += ReadAll(one, 8192);
  fromTwo += ReadAll(two, 8192);
  EXPECT_EQ(fromOne, first);
  EXPECT_EQ(fromTwo, second);
  EXPECT_EQ(one.LengthHint(), 0u);
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
