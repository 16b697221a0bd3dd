#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QSlider;
class QSpinBox;

namespace kovra::gui {

class WorkspaceConfigAction;

// The "Config Settings" dialog: the zstd level of new chunks (1..22, slider and box kept in step)
// and the worker count (1..999) of one workspace. It never writes config.json itself: Update runs
// `kovra config set --parallel <n> --zstd <n>` through the action, which reports the outcome; the
// window then stays open with its values. It also opens kovraignore.json, the working folder and
// the per-user local data folder with the desktop's default application. The opener sets the
// action (not owned; it must outlive the window), the working folder and the values read before.
// UI thread only; no slot lets an exception escape.
class ConfigWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMinZstd = 1;
  static constexpr int kMaxZstd = 22;
  static constexpr int kMinParallel = 1;
  static constexpr int kMaxParallel = 999;

  explicit ConfigWindow(QWidget* owner = nullptr);

  void SetConfigAction(WorkspaceConfigAction* action) { configAction_ = action; }
  void SetWorkspacePath(const QString& path) { workspacePath_ = path; }
  const QString& WorkspacePath() const { return workspacePath_; }

  // Clamped into range and shown without triggering the change handling.
  void SetZstdLevelUi(int level);
  void SetParallelUi(int threads);

  // The per-user local data folder of the desktop program: <local data>/kovra, else kovra beside
  // the program.
  static QString GetLocalDataFolderPath();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildLayout();
  void WireControls();
  void OnZstdSliderChanged(int value);
  void OnZstdBoxChanged(int value);
  void OnUpdateClicked();
  void OnOpenIgnoreClicked();
  void OnOpenRootClicked();
  void OnOpenLocalDataClicked();
  // Hands the path to the desktop; a failure becomes an "Open failed" message. Never throws.
  void TryOpenShell(const QString& path);
  void PostFocusSlider();

  WorkspaceConfigAction* configAction_ = nullptr;
  QString workspacePath_;
  bool syncing_ = false;

  QSlider* zstdSlider_ = nullptr;
  QSpinBox* zstdUpDown_ = nullptr;
  QSpinBox* parallelUpDown_ = nullptr;
  QPushButton* openIgnoreButton_ = nullptr;
  QPushButton* openRootButton_ = nullptr;
  QPushButton* openLocalDataButton_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kovra::gui
