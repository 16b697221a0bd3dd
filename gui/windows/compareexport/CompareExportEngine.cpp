#include "gui/windows/compareexport/CompareExportEngine.h"

#include <QFile>
#include <QPointer>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/commands/CommandService.h"
#include "gui/windows/compareexport/CompareExportFailure.h"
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

void ThrowIfExportStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
}

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Join(const QString& folder, const QString& item) {
  return item.isEmpty() ? folder : folder + QLatin1Char('/') + item;
}

// What the run's tail holds of its standard error, where extract says why it refused a path.
QString StandardErrorOf(const CommandResult& result) {
  QString text;
  for (const CommandOutput& item : result.Tail) {
    if (item.Kind == CommandOutputKind::StdErr) text += item.Text;
  }
  return text;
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
                                 std::stop_token stop, Finished finished) {
  QString leftFolder;
  QString rightFolder;
  QString item;
  try {
    ThrowIfExportStopped(stop);
    leftFolder = Join(staging, CheckedItem(job.LeftFolderName));
    rightFolder = Join(staging, CheckedItem(job.RightFolderName));
    CreateSideFolder(leftFolder);
    CreateSideFolder(rightFolder);

    item = job.RelativePath;
    if (!job.IsDirectory && IsBlank(item)) {
      item = CompareExportTexts::GetDisplayFileName(job.RightFilePath);
      if (IsBlank(item)) item = CompareExportTexts::GetDisplayFileName(job.LeftFilePath);
    }
    // A file always needs a name to stand under; a folder with an empty path is the side folder.
    if (!job.IsDirectory || !item.isEmpty()) CheckedItem(item);
  } catch (...) {
    finished(std::current_exception());
    return;
  }

  ExportLeftSnapshot(job, leftFolder, item, stop,
                     [this, job, rightFolder, item, stop, finished](std::exception_ptr error) {
    if (error) {
      finished(error);
      return;
    }
    if (job.TargetIsWorkspace) {
      WorkingFolderSideCopy copy(steps_, job.WorkspaceRoot);
      if (job.IsDirectory) {
        copy.ExportWorkspaceDirectory(job.WorkingFilePath, rightFolder, item,
                                      /*skipRepository=*/item.isEmpty(), stop, finished);
      } else {
        copy.ExportWorkspaceFile(job.WorkingFilePath, rightFolder, item, stop, finished);
      }
      return;
    }
    if (IsBlank(job.TargetSpace) || IsBlank(job.TargetSnapshot) || IsBlank(job.WorkspaceRoot)) {
      finished(std::make_exception_ptr(InvalidOperationError("Target snapshot is not selected.")));
      return;
    }
    ExportSnapshotTarget(job, rightFolder, item, stop, finished);
  });
}

void CompareExportEngine::ExportLeftSnapshot(const CompareExportJob& job, const QString& sideFolder,
                                             const QString& item, std::stop_token stop,
                                             Finished finished) {
  if (stop.stop_requested()) {
    finished(std::make_exception_ptr(OperationCanceledError()));
    return;
  }
  const bool canExtract = !IsBlank(job.WorkspaceRoot) && !IsBlank(job.LeftSpace) &&
                          !IsBlank(job.LeftSnapshotId) &&
                          (job.IsDirectory || !IsBlank(job.RelativePath));
  if (!canExtract) {
    const QString reason = QStringLiteral("Missing snapshot metadata for extract.\n");
    try {
      if (job.IsDirectory) {
        CompareExportPlaceholders::WriteMissingDirectoryPlaceholder(sideFolder, item, reason);
      } else {
        CompareExportPlaceholders::WriteMissingPlaceholder(sideFolder, item, reason);
      }
    } catch (...) {
      finished(std::current_exception());
      return;
    }
    finished(nullptr);
    return;
  }
  const QString selector = SnapshotSelectorText::NormalizeForCli(job.LeftSnapshotId);
  RunKovraExtractDirect(job.WorkspaceRoot, job.LeftSpace, sideFolder, selector, job.RelativePath,
                        job.IsDirectory, QString::fromLatin1(kLeftStep), stop,
                        ThenEnsureExtracted(job, sideFolder, item, job.LeftSpace, selector,
                                            std::move(finished)));
}

void CompareExportEngine::ExportSnapshotTarget(const CompareExportJob& job,
                                               const QString& sideFolder, const QString& item,
                                               std::stop_token stop, Finished finished) {
  if (stop.stop_requested()) {
    finished(std::make_exception_ptr(OperationCanceledError()));
    return;
  }
  if (!job.IsDirectory && IsBlank(job.RelativePath)) {
    try {
      CompareExportPlaceholders::WriteMissingPlaceholder(
          sideFolder, item, QStringLiteral("Missing relative path for extract.\n"));
    } catch (...) {
      finished(std::current_exception());
      return;
    }
    finished(nullptr);
    return;
  }
  const QString selector = SnapshotSelectorText::NormalizeForCli(
      QLatin1Char('@') + SnapshotSelectorText::NormalizeForDisplay(job.TargetSnapshot));
  RunKovraExtractDirect(job.WorkspaceRoot, job.TargetSpace, sideFolder, selector, job.RelativePath,
                        job.IsDirectory, QString::fromLatin1(kRightStep), stop,
                        ThenEnsureExtracted(job, sideFolder, item, job.TargetSpace, selector,
                                            std::move(finished)));
}

CompareExportEngine::Finished CompareExportEngine::ThenEnsureExtracted(
    const CompareExportJob& job, const QString& sideFolder, const QString& item,
    const QString& space, const QString& selector, Finished finished) {
  return [this, job, sideFolder, item, space, selector,
          finished = std::move(finished)](std::exception_ptr error) {
    if (!error) {
      try {
        EnsureExtracted(job, sideFolder, item, space, selector);
      } catch (...) {
        error = std::current_exception();
      }
    }
    finished(error);
  };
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
                                                const QString& stepTitle, std::stop_token stop,
                                                Finished finished) {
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
  auto* run = new CommandRun(commands_, command, &steps_);
  CompareExportProgressSteps* steps = &steps_;
  QObject::connect(run, &CommandRun::OutputReady, steps, [steps](const CommandOutput& output) {
    if (!output.Text.isEmpty()) steps->Append(output.Text);
  });
  QObject::connect(run, &CommandRun::Waiting, steps, [steps](bool waiting) {
    if (steps->Current()) steps->Current()->ShowWaiting(waiting);
  });
  // The stop of the export cancels the run for as long as it lives.
  auto cancelOnStop = std::make_shared<std::stop_callback<std::function<void()>>>(
      stop, std::function<void()>([run = QPointer<CommandRun>(run)] {
        if (run) run->Cancel();
      }));
  QObject::connect(run, &CommandRun::Finished, steps,
                   [this, run, cancelOnStop, finished = std::move(finished)](const CommandResult& result) mutable {
    run->deleteLater();
    cancelOnStop.reset();
    FinishExtractStep(result, std::move(finished));
  });
  run->Start();
}

void CompareExportEngine::FinishExtractStep(const CommandResult& result, Finished finished) {
  if (result.Error) {
    // The run could not happen at all (a busy runner, a program that cannot start).
    steps_.Append(QStringLiteral("\nERROR: ") + UserMessages::ErrorMessageText(result.Error) + QLatin1Char('\n'));
    steps_.CompleteFailed(QStringLiteral("Extract error"));
    finished(CompareExportFailure(result.Error, "Snapshot extract failed."));
    return;
  }
  if (result.WasCancelled) {
    steps_.Append(QStringLiteral("\nCommand canceled.\n"));
    steps_.CompleteCancelled();
    finished(std::make_exception_ptr(OperationCanceledError()));
    return;
  }
  const int code = result.ExitCode.value_or(-1);
  // A path the snapshot lacks ends the step well: the side becomes its missing placeholder.
  if (code != 0 && !SnapshotMaterializer::IsPathNotFound(code, StandardErrorOf(result))) {
    steps_.Append(QStringLiteral("\nCommand failed. Exit code: %1\n").arg(code));
    steps_.CompleteFailed(QStringLiteral("Extract failed (exit code %1)").arg(code));
    finished(std::make_exception_ptr(InvalidOperationError("Snapshot extract failed.")));
    return;
  }
  steps_.CompleteSuccess();
  finished(nullptr);
}

}  // namespace kovra::gui
