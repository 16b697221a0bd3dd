#include "core/restore/RestoreRunJournal.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/FileReadStream.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/restore/RestoreStashOps.h"

namespace kovra {
namespace {

constexpr std::string_view kFormatLine = "kovra restore journal 2\n";
// A record's tag and the length of its path.
constexpr std::size_t kHeaderSize = 5;
// Longer than any path the file system takes: a length beyond it is a damaged record.
constexpr std::uint32_t kMaxPathBytes = 1 << 16;

constexpr char kMovedEntry = 'M';
constexpr char kMovedFolder = 'D';
constexpr char kAboutToWrite = 'C';
constexpr char kMadeEntry = 'W';
constexpr char kMadeInPlaceOfMoved = 'R';
constexpr char kExpectedContent = 'H';
constexpr char kFinished = 'E';
// A BLAKE3 digest in hex.
constexpr std::size_t kContentHashSize = 64;

bool CarriesIdentity(char tag) {
  return tag == kMovedEntry || tag == kMovedFolder || tag == kMadeEntry ||
         tag == kMadeInPlaceOfMoved;
}

std::uint32_t GetLength(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string JoinStash(std::string_view stashFolder, std::string_view target) {
  return std::string(stashFolder) + "/" + std::string(target);
}

// Why a record's path is one a restore never writes; none for a plain path below the workspace.
std::optional<std::string> RefusalOf(std::string_view target) {
  try {
    if (ConfinedDirectory::SplitChecked(target).empty()) return "it is empty";
  } catch (const std::exception&) {
    return "it is not a plain relative path";
  }
  if (RepositoryFolders::IsInRepositoryFolder(target)) return "it lies in the repository folder";
  return std::nullopt;
}

}  // namespace

RestoreRunJournal::RestoreRunJournal(const ConfinedDirectory& workspace, std::string relativePath,
                                     std::string stashFolder)
    : workspace_(workspace),
      relativePath_(std::move(relativePath)),
      stashFolder_(std::move(stashFolder)) {
  std::string leaf;
  const UniqueFd folder = workspace_.OpenParent(relativePath_, true, leaf);
  fd_ = UniqueFd(::openat(folder.Get(), leaf.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.IsOpen()) {
    FileErrors::ThrowForErrno(errno, "create the restore journal", workspace_.FullPath(relativePath_));
  }
  const std::span<const std::uint8_t> line(
      reinterpret_cast<const std::uint8_t*>(kFormatLine.data()), kFormatLine.size());
  DurableFiles::WriteAll(fd_.Get(), line, workspace_.FullPath(relativePath_));
}

void RestoreRunJournal::Add(const RestoreMovedItem& item) { Add(std::span(&item, 1)); }

void RestoreRunJournal::Add(std::span<const RestoreMovedItem> items) {
  std::vector<std::uint8_t> records;
  for (const RestoreMovedItem& item : items) Encode(item, records);
  Write(records);
}

void RestoreRunJournal::Encode(const RestoreMovedItem& item, std::vector<std::uint8_t>& records) {
  const std::string target = RestoreStashOps::ToRelative(workspace_, item.TargetPath);
  if ((item.IsMove() || item.Identity) && !item.Identity) {
    throw InvalidOperationError(fmt::format(
        "The restore step at '{}' cannot be journaled without the identity of its entry.",
        item.TargetPath));
  }
  if (item.IsMove()) {
    if (RestoreStashOps::ToRelative(workspace_, item.StashPath) !=
        JoinStash(stashFolder_, target)) {
      throw InvalidOperationError(fmt::format(
          "The path '{}' is blocked for safety: a restore stashes '{}' only at '{}'.",
          item.StashPath, item.TargetPath, workspace_.FullPath(JoinStash(stashFolder_, target))));
    }
    Append(records, item.IsFolder ? kMovedFolder : kMovedEntry, target, &*item.Identity);
  } else if (item.Identity) {
    Append(records, item.ReplacesStashed ? kMadeInPlaceOfMoved : kMadeEntry, target,
           &*item.Identity);
  } else if (item.IsExpectedContent()) {
    if (item.ContentHash.size() != kContentHashSize || !AsciiText::IsHex(item.ContentHash)) {
      throw InvalidOperationError(fmt::format(
          "The content hash '{}' of '{}' cannot be journaled: it is no BLAKE3 digest in hex.",
          item.ContentHash, item.TargetPath));
    }
    Append(records, kExpectedContent, target, nullptr, item.ContentHash);
  } else {
    Append(records, kAboutToWrite, target, nullptr);
  }
}

void RestoreRunJournal::MarkFinished() {
  std::vector<std::uint8_t> record;
  Append(record, kFinished, {}, nullptr);
  Write(record);
}

void RestoreRunJournal::Append(std::vector<std::uint8_t>& record, char tag,
                               std::string_view target, const RestoreEntryIdentity* identity,
                               std::string_view contentHash) {
  record.reserve(record.size() + kHeaderSize + RestoreEntryIdentity::kEncodedSize +
                 kContentHashSize + target.size());
  record.push_back(static_cast<std::uint8_t>(tag));
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<std::uint8_t>((target.size() >> shift) & 0xFF));
  }
  if (identity != nullptr) identity->AppendTo(record);
  record.insert(record.end(), contentHash.begin(), contentHash.end());
  record.insert(record.end(), target.begin(), target.end());
}

void RestoreRunJournal::Write(std::span<const std::uint8_t> records) {
  const std::lock_guard lock(lock_);
  DurableFiles::WriteAll(fd_.Get(), records, workspace_.FullPath(relativePath_));
}

RestoreRunJournal::Contents RestoreRunJournal::Read(const ConfinedDirectory& workspace,
                                                    std::string_view relativePath,
                                                    std::string_view stashFolder,
                                                    IRestoreMovedSink& into) {
  FileReadStream file(workspace.OpenFileForRead(relativePath), workspace.FullPath(relativePath));
  Contents contents;
  std::string line(kFormatLine.size(), '\0');
  line.resize(file.ReadFully(std::span(reinterpret_cast<std::uint8_t*>(line.data()), line.size())));
  if (line != kFormatLine) {
    // A run killed while it wrote its first line had taken no step.
    if (line.size() < kFormatLine.size() && kFormatLine.starts_with(line)) return contents;
    contents.Distrust = "it is not in the format this kovra writes (an older kovra's, or damaged)";
    return contents;
  }
  std::array<std::uint8_t, kHeaderSize> header{};
  std::array<std::uint8_t, RestoreEntryIdentity::kEncodedSize> identity{};
  std::string contentHash(kContentHashSize, '\0');
  std::string target;
  for (std::int64_t record = 1;; ++record) {
    const std::size_t got = file.ReadFully(header);
    if (got < header.size()) break;
    const char tag = static_cast<char>(header[0]);
    const std::uint32_t length = GetLength(&header[1]);
    const bool known =
        CarriesIdentity(tag) || tag == kAboutToWrite || tag == kExpectedContent || tag == kFinished;
    if (!known || length > kMaxPathBytes || (tag == kFinished) != (length == 0)) {
      contents.Distrust = fmt::format("its record {} is damaged", record);
      return contents;
    }
    if (CarriesIdentity(tag) && file.ReadFully(identity) != identity.size()) break;
    if (tag == kExpectedContent &&
        file.ReadFully(std::span(reinterpret_cast<std::uint8_t*>(contentHash.data()),
                                 contentHash.size())) != contentHash.size()) {
      break;
    }
    target.resize(length);
    if (file.ReadFully(std::span(reinterpret_cast<std::uint8_t*>(target.data()), target.size())) !=
        target.size()) {
      break;
    }
    if (tag == kFinished) {
      contents.Finished = true;
      continue;
    }
    if (const auto refusal = RefusalOf(target)) {
      contents.Distrust =
          fmt::format("its record {} names the path '{}', and {}", record, target, *refusal);
      return contents;
    }
    RestoreMovedItem item{workspace.FullPath(target), "", tag == kMovedFolder};
    if (tag == kMovedEntry || tag == kMovedFolder) {
      item.StashPath = workspace.FullPath(JoinStash(stashFolder, target));
    }
    if (CarriesIdentity(tag)) {
      item.Identity = RestoreEntryIdentity::Decode(identity);
      if (tag != kMovedEntry && tag != kMovedFolder)
        item.IsFolder = item.Identity->IsFolder();
    }
    item.ReplacesStashed = tag == kMadeInPlaceOfMoved;
    if (tag == kExpectedContent) {
      if (!AsciiText::IsHex(contentHash)) {
        contents.Distrust = fmt::format("its record {} is damaged", record);
        return contents;
      }
      item.ContentHash = contentHash;
    }
    into.Add(item);
    ++contents.Items;
  }
  return contents;
}

}  // namespace kovra
