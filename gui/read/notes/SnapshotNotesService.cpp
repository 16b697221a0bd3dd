#include "gui/read/notes/SnapshotNotesService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocale>
#include <QStringDecoder>
#include <cerrno>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/SizeFormatter.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra::gui {

namespace {

constexpr std::int64_t kLimit = SnapshotNoteLoadResult::kDisplayLimitBytes;

void ThrowIfNoteReadStopped(std::stop_token stop) {
  if (stop.stop_requested()) throw OperationCanceledError("The note load was canceled.");
}

// Reads up to `limit` bytes, checking `stop` before every read, and gives the file's size.
QByteArray ReadHead(const std::string& path, std::int64_t limit, std::stop_token stop,
                    std::int64_t& size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) FileErrors::ThrowForErrno(errno, "open the note", path);
  struct stat info{};
  if (::fstat(fd.Get(), &info) != 0) FileErrors::ThrowForErrno(errno, "read the note", path);
  if (!S_ISREG(info.st_mode)) {
    throw RefusedFileError("The note '" + path + "' is not a regular file.");
  }
  size = info.st_size;
  QByteArray bytes(static_cast<qsizetype>(std::min<std::int64_t>(size, limit)), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    ThrowIfNoteReadStopped(stop);
    const ssize_t n = ::read(fd.Get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FileErrors::ThrowForErrno(errno, "read the note", path);
    if (n == 0) break;  // the file shrank since fstat
    filled += n;
  }
  bytes.truncate(filled);
  return bytes;
}

QString Decode(const QByteArray& bytes) {
  // A byte-order mark names the encoding and is dropped; otherwise UTF-8, with invalid sequences
  // (a character cut at the limit too) shown as U+FFFD.
  QStringDecoder decoder(QStringDecoder::encodingForData(bytes).value_or(QStringConverter::Utf8));
  return decoder.decode(bytes);
}

QString BuildPreviewHeader(std::int64_t size) {
  return QStringLiteral(
             "This note is large. Showing first 5 MB only.\n\nFile size: %1\n"
             "Display limit: 5 MB\nOpen... to view the full note.\n\n---\n\n")
      .arg(SnapshotNotesService::FormatBytes(size));
}

}  // namespace

SnapshotNotesService::SnapshotNotesService(const KovraGuiPathService& paths) : paths_(paths) {}

std::optional<std::string> SnapshotNotesService::FindNote(std::string_view workspace,
                                                          std::string_view space,
                                                          std::string_view snapshotId) const {
  const std::string_view root = AsciiText::Trim(workspace);
  if (root.empty() || AsciiText::IsBlank(snapshotId)) return std::nullopt;
  std::string path = paths_.GetNotePath(root, space, snapshotId);
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return path;
}

SnapshotNoteLoadResult SnapshotNotesService::LoadNoteText(std::string_view workspace,
                                                          std::string_view space,
                                                          std::string_view snapshotId,
                                                          std::stop_token stop) const {
  const auto path = FindNote(workspace, space, snapshotId);
  return path ? ReadNote(*path, stop) : CreateEmptyResult();
}

SnapshotNoteLoadResult SnapshotNotesService::ReadNote(const std::string& path,
                                                      std::stop_token stop) {
  ThrowIfNoteReadStopped(stop);
  std::int64_t size = 0;
  const QByteArray bytes = ReadHead(path, kLimit, stop, size);
  ThrowIfNoteReadStopped(stop);
  SnapshotNoteLoadResult result;
  result.FileSizeBytes = size;
  result.IsTruncated = size > kLimit;
  result.Text = TruncateLongLines(Decode(bytes));
  if (result.IsTruncated) result.Text.prepend(BuildPreviewHeader(size));
  return result;
}

QString SnapshotNotesService::FormatReadError(const std::exception& error) {
  return QStringLiteral("(failed to read note.md: %1)").arg(QString::fromUtf8(error.what()));
}

QString SnapshotNotesService::TruncateLongLines(const QString& text) {
  static const QString marker = QStringLiteral(" ... (line truncated)");
  QString out;
  out.reserve(text.size());
  int count = 0;
  bool cutting = false;
  for (const QChar c : text) {
    if (c == u'\r' || c == u'\n') {
      out.append(c);
      count = 0;
      cutting = false;
    } else if (cutting) {
      continue;
    } else if (count < kMaxLineLength) {
      out.append(c);
      ++count;
    } else {
      out.append(marker);
      cutting = true;
    }
  }
  return out;
}

QString SnapshotNotesService::FormatBytes(std::int64_t bytes) {
  const QLocale locale;
  if (bytes < 1024) return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" B");
  static constexpr const char* kUnits[] = {"", " KB", " MB", " GB"};
  const ScaledBytes scaled = SizeFormatter::ScaleBytes(bytes, 3);
  return locale.toString(scaled.Value, 'f', 1) + QLatin1String(kUnits[scaled.Steps]);
}

}  // namespace kovra::gui
