#include "gui/windows/compareexport/WorkingFolderSideCopy.h"

#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <exception>
#include <string>

#include "core/common/ConfinedDirectory.h"
#include "core/common/KovraErrors.h"
#include "gui/common/LocalLoopWorker.h"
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
                                                const QString& item, std::stop_token stop) {
  const QString destination = ItemPath(sideFolder, item);
  const QString header = QStringLiteral("Source: ") + source + QStringLiteral("\nOutput: ") +
                         destination + QStringLiteral("\n\n");
  RunStep(header, [&](WorkingFolderTreeCopy& copy) {
    const WorkingFolderTreeCopy::Source found = copy.Resolve(source);
    switch (found.Kind) {
      case WorkingFolderTreeCopy::SourceKind::File:
      case WorkingFolderTreeCopy::SourceKind::Special: {
        EnsureParentOf(sideFolder, item);
        bool regular = false;
        LocalLoopWorker::Run([&] { regular = copy.CopyFile(found.Path, Encoded(destination)); });
        steps_.Append(regular ? QStringLiteral("Copied 1 file.\n")
                              : QStringLiteral("Not a regular file. Written empty.\n"));
        break;
      }
      case WorkingFolderTreeCopy::SourceKind::UnfollowedLink:
        EnsureParentOf(sideFolder, item);
        WorkingFolderTreeCopy::WriteLink(found.LinkTarget, Encoded(destination));
        steps_.Append(QStringLiteral("The source is a link that leads outside the working folder. "
                                     "Written as a link.\n"));
        break;
      case WorkingFolderTreeCopy::SourceKind::Missing:
      case WorkingFolderTreeCopy::SourceKind::Directory:
        CompareExportPlaceholders::WriteMissingPlaceholder(
            sideFolder, item, QStringLiteral("Missing: ") + source + QLatin1Char('\n'));
        steps_.Append(QStringLiteral("Missing source file. Placeholder written.\n"));
        break;
    }
  }, stop);
}

void WorkingFolderSideCopy::ExportWorkspaceDirectory(const QString& source,
                                                     const QString& sideFolder,
                                                     const QString& item, bool skipRepository,
                                                     std::stop_token stop) {
  const QString destination = ItemPath(sideFolder, item);
  QString header = QStringLiteral("Source: ") + source + QStringLiteral("\nOutput: ") +
                   destination + QLatin1Char('\n');
  if (skipRepository) header += QStringLiteral("Skipping .kovra at workspace root.\n");
  header += QLatin1Char('\n');
  RunStep(header, [&](WorkingFolderTreeCopy& copy) {
    const WorkingFolderTreeCopy::Source found = copy.Resolve(source);
    if (found.Kind == WorkingFolderTreeCopy::SourceKind::Directory) {
      EnsureFolder(sideFolder, item);
      std::int64_t copied = 0;
      LocalLoopWorker::Run(
          [&] { copied = copy.CopyDirectoryRecursive(source, destination, skipRepository); });
      steps_.Append(QStringLiteral("Copied ") + QLocale().toString(static_cast<qlonglong>(copied)) +
                    QStringLiteral(" files.\n"));
    } else if (found.Kind == WorkingFolderTreeCopy::SourceKind::UnfollowedLink && !item.isEmpty()) {
      EnsureParentOf(sideFolder, item);
      WorkingFolderTreeCopy::WriteLink(found.LinkTarget, Encoded(destination));
      steps_.Append(QStringLiteral("The source is a link that leads outside the working folder. "
                                   "Written as a link.\n"));
    } else {
      CompareExportPlaceholders::WriteMissingDirectoryPlaceholder(
          sideFolder, item, QStringLiteral("Missing: ") + source + QLatin1Char('\n'));
      steps_.Append(QStringLiteral("Missing source directory. Placeholder written.\n"));
    }
  }, stop);
}

template <typename Work>
void WorkingFolderSideCopy::RunStep(const QString& header, Work work, std::stop_token stop) {
  if (stop.stop_requested()) throw OperationCanceledError();
  steps_.Begin(QString::fromLatin1(kStepTitle));
  steps_.Append(header);
  // Lines of the copying thread reach the step through the UI thread's queue, in order.
  CompareExportProgressSteps* steps = &steps_;
  WorkingFolderTreeCopy copy(
      workingFolder_,
      [steps](const QString& line) {
        QMetaObject::invokeMethod(steps, [steps, line] { steps->Append(line); },
                                  Qt::QueuedConnection);
      },
      stop);
  try {
    work(copy);
    steps_.CompleteSuccess();
  } catch (const OperationCanceledError&) {
    steps_.CompleteCancelled();
    throw;
  } catch (const std::exception& error) {
    steps_.Append(QStringLiteral("\nERROR: ") + QString::fromStdString(error.what()) +
                  QLatin1Char('\n'));
    steps_.CompleteFailed(QStringLiteral("Copy failed"));
    std::throw_with_nested(InvalidOperationError("Workspace copy failed."));
  }
}

}  // namespace kovra::gui
