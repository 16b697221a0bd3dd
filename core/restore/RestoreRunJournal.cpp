#include "core/restore/RestoreRunJournal.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <vector>

#include "core/common/DurableFiles.h"
#include "core/common/FileErrors.h"
#include "core/common/FileReadStream.h"
#include "core/restore/RestoreStashOps.h"

namespace kovra {
namespace {

// A record: a tag, the lengths of its two paths (32 bits each, little-endian), then the paths.
constexpr std::size_t kHeaderSize = 9;
// Longer than any path the file system takes: a length beyond it is a damaged record.
constexpr std::uint32_t kMaxPathBytes = 1 << 16;

constexpr char kMovedEntry = 'M';
constexpr char kMovedFolder = 'D';
constexpr char kCreatedEntry = 'C';
constexpr char kCreatedFolder = 'F';
constexpr char kFinished = 'E';

void PutLength(std::vector<std::uint8_t>& record, std::size_t length) {
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<std::uint8_t>((length >> shift) & 0xFF));
  }
}

std::uint32_t GetLength(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

RestoreRunJournal::RestoreRunJournal(const ConfinedDirectory& workspace, std::string relativePath)
    : workspace_(workspace), relativePath_(std::move(relativePath)) {
  std::string leaf;
  const UniqueFd folder = workspace_.OpenParent(relativePath_, true, leaf);
  fd_ = UniqueFd(::openat(folder.Get(), leaf.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.IsOpen()) {
    FileErrors::ThrowForErrno(errno, "create the restore journal", workspace_.FullPath(relativePath_));
  }
}

void RestoreRunJournal::Add(const RestoreMovedItem& item) {
  const std::string target = RestoreStashOps::ToRelative(workspace_, item.TargetPath);
  if (item.IsCreation()) {
    Append(item.IsDirectoryMove ? kCreatedFolder : kCreatedEntry, target, {});
  } else {
    Append(item.IsDirectoryMove ? kMovedFolder : kMovedEntry, target,
           RestoreStashOps::ToRelative(workspace_, item.StashPath));
  }
}

void RestoreRunJournal::MarkFinished() { Append(kFinished, {}, {}); }

void RestoreRunJournal::Append(char tag, std::string_view target, std::string_view stash) {
  std::vector<std::uint8_t> record;
  record.reserve(kHeaderSize + target.size() + stash.size());
  record.push_back(static_cast<std::uint8_t>(tag));
  PutLength(record, target.size());
  PutLength(record, stash.size());
  record.insert(record.end(), target.begin(), target.end());
  record.insert(record.end(), stash.begin(), stash.end());
  DurableFiles::WriteAll(fd_.Get(), record, workspace_.FullPath(relativePath_));
}

RestoreRunJournal::Contents RestoreRunJournal::Read(const ConfinedDirectory& workspace,
                                                    std::string_view relativePath,
                                                    IRestoreMovedSink& into) {
  FileReadStream file(workspace.OpenFileForRead(relativePath), workspace.FullPath(relativePath));
  Contents contents;
  std::array<std::uint8_t, kHeaderSize> header{};
  std::string paths;
  while (file.ReadFully(header) == header.size()) {
    const char tag = static_cast<char>(header[0]);
    const std::uint32_t targetLength = GetLength(&header[1]);
    const std::uint32_t stashLength = GetLength(&header[5]);
    if (targetLength > kMaxPathBytes || stashLength > kMaxPathBytes) break;
    paths.resize(targetLength + stashLength);
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(paths.data()),
                                        paths.size());
    if (file.ReadFully(bytes) != bytes.size()) break;
    if (tag == kFinished) {
      contents.Finished = true;
      continue;
    }
    const std::string target = paths.substr(0, targetLength);
    const std::string stash = paths.substr(targetLength);
    const bool move = tag == kMovedEntry || tag == kMovedFolder;
    const bool created = tag == kCreatedEntry || tag == kCreatedFolder;
    if (target.empty() || (!move && !created) || move == stash.empty()) break;
    into.Add(RestoreMovedItem{workspace.FullPath(target), move ? workspace.FullPath(stash) : "",
                              tag == kMovedFolder || tag == kCreatedFolder});
    ++contents.Items;
  }
  return contents;
}

}  // namespace kovra
