#pragma once

#include <QString>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace kovra::gui {

// The plain file-system copy behind the working-folder side of a compare export: files and
// folders of the working folder are copied byte for byte into the staging folder, without the
// ignore rules. Links are followed only while they lead to an existing entry inside the working
// folder; a link that leads out of it (or nowhere) is written as a link holding its own target,
// so the copy never reads or enters anything outside the working folder. A folder already being
// copied further up (a link cycle, found by device and inode) is not entered again. Entries
// that are neither files nor folders (pipes, sockets, devices) are left out and are opened only
// without blocking, so the copy never waits on them. Only bytes are copied: the copies get the
// time of the copy and the permissions of new files.
//
// Runs on the calling thread (a worker thread of the export); `lines` is called there with each
// progress line. Throws OperationCanceledError when `stop` is set (tested before each folder,
// entry and 1 MiB block), and the FileErrors type naming the path when an entry cannot be
// listed, read or written.
class WorkingFolderTreeCopy {
 public:
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::int64_t kReportEveryFiles = 100;
  static constexpr std::chrono::seconds kReportInterval{1};

  enum class SourceKind { Missing, File, Directory, Special, UnfollowedLink };

  // What a path stands for after following a link that stays inside the working folder.
  struct Source {
    SourceKind Kind = SourceKind::Missing;
    // The path to open: the path itself, or the resolved target of a followed link.
    std::string Path;
    // The target text of an unfollowed link.
    std::string LinkTarget;
    dev_t Device = 0;
    ino_t Inode = 0;
  };

  using LineSink = std::function<void(const QString& line)>;

  // `workingFolder` bounds the links that are followed; blank: no link is followed.
  WorkingFolderTreeCopy(const QString& workingFolder, LineSink lines, std::stop_token stop);

  Source Resolve(const QString& path) const;
  Source ResolveEncoded(const std::string& path) const;

  // Copies the tree of the folder `source` into `destination` (created with its parents); with
  // `skipRepository` a folder named ".kovra" in any letter case directly in `source` is left out.
  // Returns the number of files copied.
  std::int64_t CopyDirectoryRecursive(const QString& source, const QString& destination,
                                      bool skipRepository);
  // Copies the regular file `source` (opened without following a link) to `destination`, which is
  // created or truncated; its folder must exist. A source that turns out not to be a regular
  // file gives an empty destination and false.
  bool CopyFile(const std::string& source, const std::string& destination);
  // Writes `destination` as a link holding `target`.
  static void WriteLink(const std::string& target, const std::string& destination);

 private:
  void ThrowIfStopped() const;

  std::string root_;
  LineSink lines_;
  std::stop_token stop_;
};

}  // namespace kovra::gui
