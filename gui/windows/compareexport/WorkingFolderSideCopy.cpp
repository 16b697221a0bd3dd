#include "gui/windows/compareexport/WorkingFolderSideCopy.h"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <exception>
#include <string>

#include "core/common/KovraErrors.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/windows/compareexport/CompareExportFailure.h"
#include "gui/windows/compareexport/CompareExportPlaceholders.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/WorkingFolderTreeCopy.h"

namespace kovra::gui {
namespace {

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ItemPath(const QString& sideFolder, const QString& item) {
  return item.isEmpty() ? sideFolder : sideFolder + QLatin1Char('/') + item;
}

// The folder that will hold `item`, created below the side folder without following links.
void EnsureParentOf(const QString& sideFolder, const QString& item) {
  const ConfinedDirectory side(Encoded(sideFolder));
  std::string leaf;
  side.OpenParent(Encoded(item), /*createMissing=*/true, leaf);
}

void EnsureFolder(const QString& sideFolder, const QString& item) {
  const ConfinedDirectory side(Encoded(sideFolder));
  side.OpenDirectory(Encoded(item), /*createMissing=*/true);
}

}  // namespace

WorkingFolderSideCopy::WorkingFolderSideCopy(CompareExportProgressSteps& steps,
                                             const QString& workingFolder)
    : steps_(steps), workingFolder_(workingFolder) {}

void WorkingFolderSideCopy::ExportWorkspaceFile(const QString& source, const QString& sideFolder,
                                                const QString& item, std::stop_token stop,
                                                Finished finished) {
  const QString destination = ItemPath(sideFolder, item);
  const QString header = QStringLiteral("Source: ") + source + QStringLiteral("\nOutput: ") +
                         destination + QStringLiteral("\n\n");
  RunStep(header, [source, sideFolder, item, destination](WorkingFolderTreeCopy& copy) {
    const WorkingFolderTreeCopy::Source found = copy.Resolve(source);
    switch (found.Kind) {
      case WorkingFolderTreeCopy::SourceKind::File:
      case WorkingFolderTreeCopy::SourceKind::Special:
        EnsureParentOf(sideFolder, item);
        return copy.CopyFile(found.Path, Encoded(destination))
                   ? QStringLiteral("Copied 1 file.\n")
                   : QStringLiteral("Not a regular file. Written empty.\n");
      case WorkingFolderTreeCopy::SourceKind::UnfollowedLink:
        EnsureParentOf(sideFolder, item);
        WorkingFolderTreeCopy::WriteLink(found.LinkTarget, Encoded(destination));
        return QStringLiteral("The source is a link that leads outside the working folder. "
                              "Written as a link.\n");
      case WorkingFolderTreeCopy::SourceKind::Missing:
      case WorkingFolderTreeCopy::SourceKind::Directory:
        break;
    }
    CompareExportPlaceholders::WriteMissingPlaceholder(
        sideFolder, item, QStringLiteral("Missing: ") + source + QLatin1Char('\n'));
    return QStringLiteral("Missing source file. Placeholder written.\n");
  }, stop, std::move(finished));
}

void WorkingFolderSideCopy::ExportWorkspaceDirectory(const QString& source,
                                                     const QString& sideFolder,
                                                     const QString& item, bool skipRepository,
                                                     std::stop_token stop, Finished finished) {
  const QString destination = ItemPath(sideFolder, item);
  QString header = QStringLiteral("Source: ") + source + QStringLiteral("\nOutput: ") +
                   destination + QLatin1Char('\n');
  if (skipRepository) header += QStringLiteral("Skipping .kovra at workspace root.\n");
  header += QLatin1Char('\n');
  RunStep(header, [source, sideFolder, item, destination, skipRepository](WorkingFolderTreeCopy& copy) {
    const WorkingFolderTreeCopy::Source found = copy.Resolve(source);
    if (found.Kind == WorkingFolderTreeCopy::SourceKind::Directory) {
      EnsureFolder(sideFolder, item);
      const std::int64_t copied = copy.CopyDirectoryRecursive(source, destination, skipRepository);
      return QStringLiteral("Copied ") + QLocale().toString(static_cast<qlonglong>(copied)) +
             QStringLiteral(" files.\n");
    }
    if (found.Kind == WorkingFolderTreeCopy::SourceKind::UnfollowedLink && !item.isEmpty()) {
      EnsureParentOf(sideFolder, item);
      WorkingFolderTreeCopy::WriteLink(found.LinkTarget, Encoded(destination));
      return QStringLiteral("The source is a link that leads outside the working folder. "
                            "Written as a link.\n");
    }
    CompareExportPlaceholders::WriteMissingDirectoryPlaceholder(
        sideFolder, item, QStringLiteral("Missing: ") + source + QLatin1Char('\n'));
    return QStringLiteral("Missing source directory. Placeholder written.\n");
  }, stop, std::move(finished));
}

template <typename Work>
void WorkingFolderSideCopy::RunStep(const QString& header, Work work, std::stop_token stop,
                                    Finished finished) {
  if (stop.stop_requested()) {
    finished(std::make_exception_ptr(OperationCanceledError()));
    return;
  }
  steps_.Begin(QString::fromLatin1(kStepTitle));
  steps_.Append(header);
  // Progress lines and the end travel through the UI thread's queue, so they arrive in order;
  // none of them reaches steps that are gone.
  CompareExportProgressSteps* steps = &steps_;
  const QPointer<QObject> guard(steps);
  const QString workingFolder = workingFolder_;
  BackgroundRead::Start(
      steps,
      [guard, steps, workingFolder, work = std::move(work), stop]() mutable {
        WorkingFolderTreeCopy copy(
            workingFolder,
            [guard, steps](const QString& line) {
              BackgroundRead::PostIfAlive(guard, [steps, line] { steps->Append(line); });
            },
            stop);
        return work(copy);
      },
      [steps, finished](const QString& lastLine) {
        steps->Append(lastLine);
        steps->CompleteSuccess();
        finished(nullptr);
      },
      [steps, finished](const std::exception_ptr& error) {
        bool cancelled = false;
        try {
          std::rethrow_exception(error);
        } catch (const OperationCanceledError&) {
          cancelled = true;
        } catch (...) {
        }
        if (cancelled) {
          steps->CompleteCancelled();
          finished(error);
          return;
        }
        steps->Append(QStringLiteral("\nERROR: ") + UserMessages::ErrorMessageText(error) + QLatin1Char('\n'));
        steps->CompleteFailed(QStringLiteral("Copy failed"));
        finished(CompareExportFailure(error, "Workspace copy failed."));
      });
}

}  // namespace kovra::gui
