#include "gui/windows/compareexport/WorkingFolderTreeCopy.h"

#include <QFile>
#include <QLocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra::gui {
namespace {

// The folders from the copy's source down to one folder, so that a link back to any of them is
// seen as a cycle. Shared by the subfolders of one folder.
struct Ancestor {
  dev_t Device;
  ino_t Inode;
  std::shared_ptr<const Ancestor> Parent;
};

bool IsOnPath(const std::shared_ptr<const Ancestor>& chain, dev_t device, ino_t inode) {
  for (const Ancestor* a = chain.get(); a != nullptr; a = a->Parent.get()) {
    if (a->Device == device && a->Inode == inode) return true;
  }
  return false;
}

struct PendingFolder {
  std::string Source;
  std::string Destination;
  int Depth = 0;
  std::shared_ptr<const Ancestor> Chain;
};

std::string RealPathOf(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool IsInside(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  if (path == root) return true;
  const std::string prefix = root == "/" ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

void EnsureDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  FileErrors::ThrowForErrno(error, "create the folder", path);
}

QString Count(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

QString Decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

WorkingFolderTreeCopy::WorkingFolderTreeCopy(const QString& workingFolder, LineSink lines,
                                             std::stop_token stop)
    : lines_(std::move(lines)), stop_(std::move(stop)) {
  if (!workingFolder.trimmed().isEmpty()) root_ = RealPathOf(QFile::encodeName(workingFolder).toStdString());
}

WorkingFolderTreeCopy::Source WorkingFolderTreeCopy::Resolve(const QString& path) const {
  if (path.trimmed().isEmpty()) return {};
  return ResolveEncoded(QFile::encodeName(path).toStdString());
}

WorkingFolderTreeCopy::Source WorkingFolderTreeCopy::ResolveEncoded(const std::string& path) const {
  Source source;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return source;
  source.Path = path;
  if (S_ISLNK(info.st_mode)) {
    const std::string resolved = RealPathOf(path);
    if (!IsInside(resolved, root_) || stat(resolved.c_str(), &info) != 0) {
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
      if (length < 0) return {};
      source.Kind = SourceKind::UnfollowedLink;
      source.LinkTarget.assign(target.data(), static_cast<std::size_t>(length));
      return source;
    }
    source.Path = resolved;
  }
  source.Device = info.st_dev;
  source.Inode = info.st_ino;
  source.Kind = S_ISDIR(info.st_mode)   ? SourceKind::Directory
                : S_ISREG(info.st_mode) ? SourceKind::File
                                        : SourceKind::Special;
  return source;
}

std::int64_t WorkingFolderTreeCopy::CopyDirectoryRecursive(const QString& source,
                                                           const QString& destination,
                                                           bool skipRepository) {
  ThrowIfStopped();
  const std::string destinationRoot = QFile::encodeName(destination).toStdString();
  DurableFiles::EnsureDirectories(destinationRoot);
  const Source top = Resolve(source);
  if (top.Kind != SourceKind::Directory) {
    FileErrors::ThrowForErrno(ENOTDIR, "copy the folder", QFile::encodeName(source).toStdString());
  }

  std::vector<PendingFolder> stack;
  stack.push_back({top.Path, destinationRoot, 0,
                   std::make_shared<const Ancestor>(Ancestor{top.Device, top.Inode, nullptr})});
  std::int64_t copied = 0;
  auto lastReport = std::chrono::steady_clock::now();
  std::vector<char> target;

  while (!stack.empty()) {
    ThrowIfStopped();
    PendingFolder folder = std::move(stack.back());
    stack.pop_back();
    EnsureDirectory(folder.Destination);

    UniqueDir listing = UniqueDir::Open(folder.Source, /*noFollow=*/true);
    if (!listing.IsOpen()) FileErrors::ThrowForErrno(errno, "list the folder", folder.Source);
    std::vector<std::pair<std::string, Source>> files;
    while (const dirent* entry = listing.Next()) {
      ThrowIfStopped();
      const std::string name = entry->d_name;
      const std::string path = folder.Source + "/" + name;
      const std::string copy = folder.Destination + "/" + name;
      Source child = ResolveEncoded(path);
      switch (child.Kind) {
        case SourceKind::Directory:
          if (skipRepository && folder.Depth == 0 && AsciiText::EqualsIgnoreCase(name, ".kovra")) {
            lines_(QStringLiteral("Skipped .kovra/\n"));
          } else if (IsOnPath(folder.Chain, child.Device, child.Inode)) {
            lines_(QStringLiteral("Skipped link cycle: ") + Decoded(path) + QLatin1Char('\n'));
          } else {
            auto chain = std::make_shared<const Ancestor>(
                Ancestor{child.Device, child.Inode, folder.Chain});
            stack.push_back({child.Path, copy, folder.Depth + 1, std::move(chain)});
          }
          break;
        case SourceKind::File:
          files.emplace_back(name, std::move(child));
          break;
        case SourceKind::UnfollowedLink:
          WriteLink(child.LinkTarget, copy);
          lines_(QStringLiteral("Kept as link (leads outside the working folder): ") +
                 Decoded(path) + QLatin1Char('\n'));
          break;
        case SourceKind::Special:
          lines_(QStringLiteral("Skipped (not a file or folder): ") + Decoded(path) +
                 QLatin1Char('\n'));
          break;
        case SourceKind::Missing:
          break;
      }
    }
    if (listing.Error() != 0) {
      FileErrors::ThrowForErrno(listing.Error(), "list the folder", folder.Source);
    }
    listing.Reset();

    for (const auto& [name, file] : files) {
      ThrowIfStopped();
      if (!CopyFile(file.Path, folder.Destination + "/" + name)) {
        lines_(QStringLiteral("Written empty (not a regular file): ") + Decoded(file.Path) +
               QLatin1Char('\n'));
        continue;
      }
      ++copied;
      const auto now = std::chrono::steady_clock::now();
      if (copied % kReportEveryFiles == 0 || now - lastReport >= kReportInterval) {
        lines_(QStringLiteral("  copied ") + Count(copied) + QStringLiteral(" files...\n"));
        lastReport = now;
      }
    }
  }
  return copied;
}

bool WorkingFolderTreeCopy::CopyFile(const std::string& source, const std::string& destination) {
  ThrowIfStopped();
  // O_NONBLOCK: opening a pipe for reading must not wait for a writer.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.IsOpen()) FileErrors::ThrowForErrno(errno, "open the file", source);
  struct stat info {};
  if (fstat(in.Get(), &info) != 0) FileErrors::ThrowForErrno(errno, "read the file", source);
  const bool regular = S_ISREG(info.st_mode);
  if (regular) ::fcntl(in.Get(), F_SETFL, ::fcntl(in.Get(), F_GETFL) & ~O_NONBLOCK);

  UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                      0666));
  if (!out.IsOpen()) FileErrors::ThrowForErrno(errno, "create the file", destination);
  if (regular) {
    std::vector<std::uint8_t> block(kBlockSize);
    for (;;) {
      ThrowIfStopped();
      const ssize_t got = ::read(in.Get(), block.data(), block.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        FileErrors::ThrowForErrno(errno, "read the file", source);
      }
      if (got == 0) break;
      DurableFiles::WriteAll(out.Get(), std::span(block.data(), static_cast<std::size_t>(got)),
                             destination);
    }
  }
  DurableFiles::Close(out, destination);
  return regular;
}

void WorkingFolderTreeCopy::WriteLink(const std::string& target, const std::string& destination) {
  if (::symlink(target.c_str(), destination.c_str()) != 0) {
    FileErrors::ThrowForErrno(errno, "create the link", destination);
  }
}

void WorkingFolderTreeCopy::ThrowIfStopped() const {
  if (stop_.stop_requested()) throw OperationCanceledError();
}

}  // namespace kovra::gui
