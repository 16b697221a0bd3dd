#pragma once

#include <QMetaType>
#include <QString>
#include <functional>

class QWidget;

namespace kovra::gui {

// What the Files tab asks its host to compare with the working folder: the loaded snapshot
// (working folder, space, snapshot id) and one selected entry, in one of three comparisons.
// `Owner` is the tab control, whose window owns the comparison's dialogs; `ReportStatus` puts a
// text in the tab's list count line and does nothing once the tab is gone.
struct FilesTabComparisonRequest {
  enum class Kind { Diff, TextDiff, CompareExport };

  Kind Comparison = Kind::Diff;
  QWidget* Owner = nullptr;
  QString WorkspaceRoot;
  QString Space;
  QString SnapshotId;
  QString RelativePath;
  bool IsFolder = false;
  std::function<void(const QString&)> ReportStatus;
};

}  // namespace kovra::gui

Q_DECLARE_METATYPE(kovra::gui::FilesTabComparisonRequest)
