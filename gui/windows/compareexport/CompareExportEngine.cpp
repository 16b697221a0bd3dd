#include "gui/windows/compareexport/CompareExportEngine.h"

#include <QFile>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <string>

#include "core/common/ConfinedDirectory.h"
#include "core/common/FileErrors.h"
#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandService.h"
#include "gui/windows/compareexport/CompareExportPlaceholders.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/CompareExportTexts.h"
#include "gui/windows/compareexport/WorkingFolderSideCopy.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotSelectorText.h"

namespace kovra::gui {
namespace {

constexpr char kLeftStep[] = "Extract left snapshot";
constexpr char kRightStep[] = "Extract right snapshot";

void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
}

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Join(const QString& folder, const QString& item) {
  return item.isEmpty() ? folder : folder + QLatin1Char('/') + item;
}

// The item below its side folder: a relative path whose every segment is a real name, so that
// joining it can never leave the side folder. Refused with InvalidOperationError otherwise.
QString CheckedItem(const QString& item) {
  ConfinedDirectory::SplitChecked(Encoded(item));
  return item;
}

void CreateSideFolder(const QString& path) {
  const std::string encoded = Encoded(path);
  if (::mkdir(encoded.c_str(), 0777) != 0) FileErrors::ThrowForErrno(errno, "create the folder", encoded);
}

}  // namespace

CompareExportEngine::CompareExportEngine(CommandService& commands,
                                         CompareExportProgressSteps& steps)
    : commands_(commands), steps_(steps) {}

void CompareExportEngine::Export(const CompareExportJob& job, const QString& staging,
                                 std::stop_token stop) {
  ThrowIfStopped(stop);
  const QString leftFolder = Join(staging, CheckedItem(job.LeftFolderName));
  const QString rightFolder = Join(staging, CheckedItem(job.RightFolderName));
  CreateSideFolder(leftFolder);
  CreateSideFolder(rightFolder);

  QString item = job.RelativePath;
  if (!job.IsDirectory && IsBlank(item)) {
    item = CompareExportTexts::GetDisplayFileName(job.RightFilePath);
    if (IsBlank(item)) item = CompareExportTexts::GetDisplayFileName(job.LeftFilePath);
  }
  // A file always needs a name to stand under; a folder with an empty path is the side folder.
  if (!job.IsDirectory || !item.isEmpty()) CheckedItem(item);

  ExportLeftSnapshot(job, leftFolder, item, stop);
  if (job.TargetIsWorkspace) {
    WorkingFolderSideCopy copy(steps_, job.WorkspaceRoot);
    if (job.IsDirectory) {
      copy.ExportWorkspaceDirectory(job.WorkingFilePath, rightFolder, item,
                                    /*skipRepository=*/item.isEmpty(), stop);
    } else {
      copy.ExportWorkspaceFile(job.WorkingFilePath, rightFolder, item, stop);
    }
    return;
  }
  if (IsBlank(job.TargetSpace) || IsBlank(job.TargetSnapshot) || IsBlank(job.WorkspaceRoot)) {
    throw InvalidOperationError("Target snapshot is not selected.");
  }
  ExportSnapshotTarget(job, rightFolder, item, stop);
}

void CompareExportEngine::ExportLeftSnapshot(const CompareExportJob& job, const QString& sideFolder,
                                             const QString& item, std::stop_token stop) {
  ThrowIfStopped(stop);
  const bool canExtract = !IsBlank(job.WorkspaceRoot) && !IsBlank(job.LeftSpace) &&
                          !IsBlank(job.LeftSnapshotId) &&
                          (job.IsDirectory || !IsBlank(job.RelativePath));
  if (!canExtract) {
    const QString reason = QStringLiteral("Missing snapshot metadata for extract.\n");
    if (job.IsDirectory) {
      CompareExportPlaceholders::WriteMissingDirectoryPlaceholder(sideFolder, item, reason);
    } else {
      CompareExportPlaceholders::WriteMissingPlaceholder(sideFolder, item, reason);
    }
    return;
  }
  const QString selector = SnapshotSelectorText::NormalizeForCli(job.LeftSnapshotId);
  RunKovraExtractDirect(job.WorkspaceRoot, job.LeftSpace, sideFolder, selector, job.RelativePath,
                        job.IsDirectory, QString::fromLatin1(kLeftStep), stop);
  EnsureExtracted(job, sideFolder, item, job.LeftSpace, selector);
}

void CompareExportEngine::ExportSnapshotTarget(const CompareExportJob& job,
                                               const QString& sideFolder, const QString& item,
                                               std::stop_token stop) {
  ThrowIfStopped(stop);
  if (!job.IsDirectory && IsBlank(job.RelativePath)) {
    CompareExportPlaceholders::WriteMissingPlaceholder(
        sideFolder, item, QStringLiteral("Missing relative path for extract.\n"));
    return;
  }
  const QString selector = SnapshotSelectorText::NormalizeForCli(
      QLatin1Char('@') + SnapshotSelectorText::NormalizeForDisplay(job.TargetSnapshot));
  RunKovraExtractDirect(job.WorkspaceRoot, job.TargetSpace, sideFolder, selector, job.RelativePath,
                        job.IsDirectory, QString::fromLatin1(kRightStep), stop);
  EnsureExtracted(job, sideFolder, item, job.TargetSpace, selector);
}

void CompareExportEngine::EnsureExtracted(const CompareExportJob& job, const QString& sideFolder,
                                          const QString& item, const QString& space,
                                          const QString& selector) {
  using Type = ConfinedDirectory::EntryType;
  // What extract wrote is looked at without following links: a link it made is the item.
  const Type type = ConfinedDirectory(Encoded(sideFolder)).TypeOf(Encoded(item));
  const bool present = job.IsDirectory ? type == Type::Directory
                                       : type != Type::None && type != Type::Directory;
  if (present) return;
  const QString path = job.IsDirectory
                           ? CompareExportTexts::FormatRelativePathForDisplay(job.RelativePath)
                           : job.RelativePath;
  const QString reason = QStringLiteral("Missing in snapshot: ") + space + QLatin1Char(' ') +
                         selector + QLatin1Char(' ') + path + QLatin1Char('\n');
  if (job.IsDirectory) {
    CompareExportPlaceholders::WriteMissingDirectoryPlaceholder(sideFolder, item, reason);
  } else {
    CompareExportPlaceholders::WriteMissingPlaceholder(sideFolder, item, reason);
  }
}

void CompareExportEngine::RunKovraExtractDirect(const QString& workspaceRoot, const QString& space,
                                                const QString& outputFolder,
                                                const QString& selector,
                                                const QString& relativePath, bool isDirectory,
                                                const QString& stepTitle, std::stop_token stop) {
  const QStringList args = SnapshotMaterializer::BuildExtractArgList(
      space, outputFolder, selector, relativePath, isDirectory, /*wholeSnapshot=*/true);
  steps_.Begin(stepTitle);
  steps_.Append(QStringLiteral("Working folder: ") + workspaceRoot + QLatin1Char('\n'));
  steps_.Append(QStringLiteral("Output folder : ") + outputFolder + QLatin1Char('\n'));
  steps_.Append(QStringLiteral("Command       : kovra ") + CommandLineFormatter::Format(args) +
                QStringLiteral("\n\n"));
  CommandLine command;
  command.FileName = QStringLiteral("kovra");
  command.ArgumentList = args;
  command.WorkingDirectory = workspaceRoot;
  CommandOutputOptions options;
  options.ReadMode = CommandReadMode::Chunk;
  options.ProgressFlushInterval = std::chrono::milliseconds(0);
  options.MaxBufferedItems = kMaxBufferedItems;
  command.OutputOptions = options;
  CompareExportProgressSteps* steps = &steps_;
  CommandResult result;
  try {
    result = commands_.Run(
        command,
        [steps](const CommandOutput& output) {
          if (!output.Text.isEmpty()) steps->Append(output.Text);
        },
        stop);
  } catch (const std::exception& error) {
    // The run could not happen at all (a busy runner, a program that cannot start).
    steps_.Append(QStringLiteral("\nERROR: ") + QString::fromUtf8(error.what()) + QLatin1Char('\n'));
    steps_.CompleteFailed(QStringLiteral("Extract error"));
    std::throw_with_nested(InvalidOperationError("Snapshot extract failed."));
  }
  if (result.WasCancelled) {
    steps_.Append(QStringLiteral("\nCommand canceled.\n"));
    steps_.CompleteCancelled();
    throw OperationCanceledError();
  }
  const int code = result.ExitCode.value_or(-1);
  if (code != 0) {
    steps_.Append(QStringLiteral("\nCommand failed. Exit code: %1\n").arg(code));
    steps_.CompleteFailed(QStringLiteral("Extract failed (exit code %1)").arg(code));
    throw InvalidOperationError("Snapshot extract failed.");
  }
  steps_.CompleteSuccess();
}

}  // namespace kovra::gui
