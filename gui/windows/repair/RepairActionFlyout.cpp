/*
 * Builds a frameless pop-up with two stacked entries and passes a click on either to a handler set
 * from outside. The constructor wires the entries once to the stored handlers, so SetHandlers can
 * be called later or again without reconnecting.
 */
#include "gui/windows/repair/RepairActionFlyout.h"

#include <QVBoxLayout>

#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

constexpr int kPanelMinimumWidth = 104;

VectorIconButton* Entry(const QString& name, const QString& text, const char* icon, bool danger,
                        QWidget* parent) {
  auto* entry = new VectorIconButton(text, parent);
  entry->setObjectName(name);
  // The danger class is added to the base class, so a danger entry carries both styles.
  QStringList classes{QStringLiteral("RepairActionFlyoutButton")};
  if (danger) classes << QStringLiteral("RepairActionFlyoutDangerButton");
  StyleClasses::Set(*entry, classes);
  entry->SetIconKey(icon);
  entry->setAutoDefault(false);
  return entry;
}

}  // namespace

RepairActionFlyout::RepairActionFlyout(const QString& name, bool dangerRun, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  // A name of "Clear" gives "ClearFlyout" here, then "ClearDryRunEntry" and "ClearRunEntry" below.
  setObjectName(name + QStringLiteral("Flyout"));
  // Without a translucent window the corners outside the rounded panel would be painted.
  setAttribute(Qt::WA_TranslucentBackground);
  StyleClasses::Set(*this, {QStringLiteral("RepairActionFlyoutHost")});
  auto* host = new QVBoxLayout(this);
  host->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  StyleClasses::Set(*panel, {QStringLiteral("RepairActionFlyoutPanel")});
  panel->setMinimumWidth(kPanelMinimumWidth);
  host->addWidget(panel);
  auto* entries = new QVBoxLayout(panel);
  entries->setContentsMargins(3, 3, 3, 3);
  entries->setSpacing(2);
  dryRunEntry_ = Entry(name + QStringLiteral("DryRunEntry"), QStringLiteral("Dry Run"), "IconTestTube", false, panel);
  runEntry_ = Entry(name + QStringLiteral("RunEntry"), QStringLiteral("Run"), "IconRun", dangerRun, panel);
  entries->addWidget(dryRunEntry_);
  entries->addWidget(runEntry_);
  connect(dryRunEntry_, &QPushButton::clicked, this, [this] {
    hide();
    // An unset handler is allowed: the click then just hides the pop-up.
    if (dryRun_) dryRun_();
  });
  connect(runEntry_, &QPushButton::clicked, this, [this] {
    hide();
    if (run_) run_();
  });
}

void RepairActionFlyout::SetHandlers(std::function<void()> dryRun, std::function<void()> run) {
  dryRun_ = std::move(dryRun);
  run_ = std::move(run);
}

void RepairActionFlyout::OpenBeside(const QWidget& button) {
  // The size is settled and the position set before show, so the pop-up first appears in place. A
  // button 120 wide at global (40, 200) puts its top left corner at (160, 200).
  adjustSize();
  move(button.mapToGlobal(QPoint(button.width(), 0)));
  show();
}

}  // namespace kovra::gui
