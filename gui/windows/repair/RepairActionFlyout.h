#pragma once

#include <QFrame>
#include <functional>

class QPushButton;

namespace kovra::gui {

// The small pop-up of a repair window side button: "Dry Run" and "Run" stacked in a rounded
// panel, opened to the right of its button with the top edges aligned. An entry hides the pop-up
// before it calls its handler, so the handler's dialogs never sit under it. The Run entry of a
// destructive operation carries the danger look. UI thread only.
class RepairActionFlyout : public QFrame {
  Q_OBJECT

 public:
  // `name` prefixes the entries' object names ("<name>DryRunEntry", "<name>RunEntry").
  RepairActionFlyout(const QString& name, bool dangerRun, QWidget* parent);

  void SetHandlers(std::function<void()> dryRun, std::function<void()> run);
  // Shows the pop-up beside `button`.
  void OpenBeside(const QWidget& button);

  QPushButton* DryRunEntry() const { return dryRunEntry_; }
  QPushButton* RunEntry() const { return runEntry_; }

 private:
  QPushButton* dryRunEntry_ = nullptr;
  QPushButton* runEntry_ = nullptr;
  std::function<void()> dryRun_;
  std::function<void()> run_;
};

}  // namespace kovra::gui
