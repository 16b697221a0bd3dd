#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kovra::gui {

class WorkspaceGcAction;

// The garbage-collection dialog: explains what a collection does, warns against running it during
// a save or restore, and runs one collection of the whole workspace per press of "Run GC" through
// WorkspaceGcAction, whose progress and result dialogs it owns. Pressing "Run GC" is the
// confirmation. The dialog stays open after every run until the user closes it; while a run is
// going it refuses to close (the run's progress dialog offers Cancel), so the action never
// outlives the window it reports to. The action is not owned and must outlive the window. UI
// thread only.
class GcWindow : public QDialog {
  Q_OBJECT

 public:
  explicit GcWindow(QWidget* owner = nullptr);

  // Must be called before the window is shown. A null action throws ArgumentError naming
  // "action"; the path is kept unchanged.
  void SetContext(WorkspaceGcAction* action, const QString& workspacePath);

  // True while a collection started here runs.
  bool IsRunning() const { return running_; }

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnRunClicked();
  void FocusRunButtonLater();
  void PaintWarningIcon();

  WorkspaceGcAction* action_ = nullptr;
  QString workspacePath_;
  bool running_ = false;
  QLabel* warningIcon_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace kovra::gui
