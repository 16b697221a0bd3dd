#include "gui/comparison/DiffCompareLauncher.h"

#include <QDialog>
#include <QPointer>
#include <exception>
#include <memory>

#include "gui/compareexport/CompareExportWindow.h"
#include "gui/comparison/ComparisonLaunchPaths.h"
#include "gui/comparison/DiffRowMaterializer.h"
#include "gui/comparison/SnapshotMaterializeHelper.h"
#include "gui/dialogs/MessageWindow.h"
#include "gui/textdiff/TextDiffWindow.h"

namespace kovra::gui {

namespace {

// The scratch folder of one launch, removed when it goes out of scope unless handed to a window.
class ScratchFolder {
 public:
  explicit ScratchFolder(QString path) : path_(std::move(path)) {}
  ~ScratchFolder() {
    if (!path_.isEmpty()) ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const QString& Path() const { return path_; }
  // The window's close removes the folder from now on.
  void HandTo(QDialog* window) {
    QObject::connect(window, &QObject::destroyed, [path = path_] { ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(path); });
    path_.clear();
  }

 private:
  QString path_;
};

void ShowMessage(const QPointer<QWidget>& owner, const QString& title, const QString& message, const QString& details,
                 MessageWindowIcon icon) {
  if (owner.isNull()) return;
  MessageWindowOptions options;
  options.Title = title;
  options.Message = message;
  options.Details = details;
  options.Icon = icon;
  MessageWindow::ShowInternal(owner, options);
}

}  // namespace

void DiffCompareLauncher::OpenCore(QWidget* owner, const DiffResultWindowRequest& request, DiffResultSection section,
                                   const QString& rowPath, bool textMode) {
  const QPointer<QWidget> guard(owner);
  const QString title = textMode ? QStringLiteral("Compare Text") : QStringLiteral("Compare Export");
  std::unique_ptr<ScratchFolder> scratch;
  try {
    scratch = std::make_unique<ScratchFolder>(SnapshotMaterializeHelper::CreateTempSessionRoot(
        QStringLiteral("kovra-gui-diff-compare")));
    const QString path = DiffRowMaterializer::ResolveEffectiveRelativePath(rowPath, request.Model.Prefix);
    const auto left = DiffRowMaterializer::MaterializeSide(request.WorkspaceRoot, request.Left, path,
                                                           section == DiffResultSection::RightOnly,
                                                           scratch->Path() + QStringLiteral("/left"));
    const auto right = DiffRowMaterializer::MaterializeSide(request.WorkspaceRoot, request.Right, path,
                                                            section == DiffResultSection::LeftOnly,
                                                            scratch->Path() + QStringLiteral("/right"));
    if (guard.isNull()) return;
    const bool isFolder = left.IsDirectory || right.IsDirectory || rowPath.endsWith(QLatin1Char('/'));
    if (isFolder && textMode) {
      scratch.reset();
      ShowMessage(guard, title, QStringLiteral("Text diff supports files only."), path, MessageWindowIcon::Info);
      return;
    }
    QPointer<QDialog> window;
    if (textMode) {
      window = new TextDiffWindow(DiffRowMaterializer::BuildTextDiffRequest(request, path, left, right), owner);
    } else {
      window = new CompareExportWindow(
          DiffRowMaterializer::BuildCompareExportRequest(request, path, isFolder, left, right), owner);
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    scratch->HandTo(window);
    window->exec();
  } catch (const std::exception& failure) {
    scratch.reset();
    ShowMessage(guard, title, QString::fromUtf8(failure.what()), QString::fromUtf8(failure.what()),
                MessageWindowIcon::Error);
  }
}

}  // namespace kovra::gui
