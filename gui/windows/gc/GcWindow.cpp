/*
 * Builds a fixed-size dialog that starts a garbage collection of one workspace and stays locked
 * while it runs. SetContext supplies the action and the path; a press of the run button hands both
 * to TryGc along with a callback. The running_ flag ties the parts together: the press sets it,
 * the callback or an exception clears it, and the two ways of closing the dialog test it. Focus
 * and icon painting hang on window events, so they follow activation and theme changes without the
 * owner's help.
 */
#include "gui/windows/gc/GcWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/common/KovraErrors.h"
#include "gui/run/actions/WorkspaceGcAction.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 212;
// Used for the label's fixed size and for rendering, so the pixmap fills the label without
// scaling.
constexpr int kWarningIconSize = 16;

QLabel* ClassedLabel(const QString& text, const QString& styleClass, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  StyleClasses::Set(*label, {styleClass});
  return label;
}

QFrame* Rule(const QString& styleClass, QWidget* parent) {
  auto* rule = new QFrame(parent);
  StyleClasses::Set(*rule, {styleClass});
  rule->setFixedHeight(1);
  return rule;
}

QPushButton* FooterButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  StyleClasses::Set(*button, {QStringLiteral("GcWindowFooterButton")});
  button->setMinimumSize(90, 30);
  // Push buttons in a QDialog are auto-default otherwise, and Enter would press one of them.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

GcWindow::GcWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("GcWindow"));
  setWindowTitle(QStringLiteral("Garbage Collection"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The dialog keeps its opening size: the texts are laid out for it.
  setFixedSize(kWidth, kHeight);

  auto* grid = new QVBoxLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);

  auto* banner = new QFrame(this);
  banner->setObjectName(QStringLiteral("GcWarningBanner"));
  StyleClasses::Set(*banner, {QStringLiteral("GcWarningBanner")});
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(16, 14, 16, 14);
  bannerRow->setSpacing(10);
  warningIcon_ = new QLabel(banner);
  warningIcon_->setObjectName(QStringLiteral("GcWarningIcon"));
  warningIcon_->setFixedSize(kWarningIconSize, kWarningIconSize);
  bannerRow->addWidget(warningIcon_, 0, Qt::AlignVCenter);
  auto* warning = ClassedLabel(QStringLiteral("Avoid running during save or restore operations."),
                               QStringLiteral("GcWarningText"), banner);
  warning->setObjectName(QStringLiteral("GcWarningText"));
  bannerRow->addWidget(warning, 1, Qt::AlignVCenter);
  grid->addWidget(banner);
  grid->addWidget(Rule(QStringLiteral("GcWarningRule"), this));

  auto* explanation = new QFrame(this);
  auto* texts = new QVBoxLayout(explanation);
  texts->setContentsMargins(20, 18, 20, 20);
  texts->setSpacing(6);
  texts->addWidget(ClassedLabel(QStringLiteral("Garbage Collection"), QStringLiteral("GcTitle"), explanation));
  auto* body = ClassedLabel(
      QStringLiteral("Clean unreachable CAS objects and maintain cache DBs for the entire workspace."),
      QStringLiteral("GcBody"), explanation);
  body->setWordWrap(true);
  texts->addWidget(body);
  grid->addWidget(explanation);
  grid->addWidget(Rule(QStringLiteral("GcFooterRule"), this));

  auto* footer = new QFrame(this);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(20, 14, 20, 16);
  buttons->setSpacing(10);
  buttons->addStretch(1);
  runButton_ = FooterButton("RunButton", QStringLiteral("Run GC"), footer);
  closeButton_ = FooterButton("CloseButton", QStringLiteral("Close"), footer);
  buttons->addWidget(runButton_);
  buttons->addWidget(closeButton_);
  grid->addWidget(footer);
  grid->addStretch(1);

  connect(runButton_, &QPushButton::clicked, this, [this] { OnRunClicked(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
  PaintWarningIcon();
}

// The null check comes before both assignments, so a rejected call leaves the earlier context in
// place.
void GcWindow::SetContext(WorkspaceGcAction* action, const QString& workspacePath) {
  if (action == nullptr) throw ArgumentError("The garbage-collection action is missing.", "action");
  action_ = action;
  workspacePath_ = workspacePath;
}

void GcWindow::OnRunClicked() {
  // A press while a collection runs would start a second one on the same runner.
  if (action_ == nullptr || running_) return;
  // If the callback came before TryGc returned, setting the flag afterwards would overwrite its
  // reset and lock the dialog.
  running_ = true;
  try {
    // The window refuses to close while the collection runs, but its owner may still take it.
    action_->TryGc(this, workspacePath_, [self = QPointer<GcWindow>(this)](bool) {
      if (self) self->running_ = false;
    });
  } catch (...) {
    // The action reports its own failures; anything else is dropped and the dialog stays usable.
    running_ = false;
  }
}

// Esc reaches a QDialog through reject() without a close event, so the test in closeEvent alone
// would not hold the dialog open.
void GcWindow::reject() {
  if (running_) return;
  QDialog::reject();
}

// The Close button and the title bar arrive here; ignoring the event keeps the window. When
// nothing runs, QDialog's own handler goes on to reject(), which passes its test too.
void GcWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Activation counts as well as showing, so the run button takes the focus again when the user
// comes back from another window.
bool GcWindow::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) FocusRunButtonLater();
  return QDialog::event(event);
}

void GcWindow::changeEvent(QEvent* event) {
  // A theme switch restyles every window: the icon is drawn again in the new warning colour.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) PaintWarningIcon();
  QDialog::changeEvent(event);
}

void GcWindow::FocusRunButtonLater() {
  // The zero timer lets Qt finish its own focus handling for the event first; with this as
  // context, the call is dropped if the dialog is destroyed before it fires.
  QTimer::singleShot(0, this, [this] { runButton_->setFocus(Qt::OtherFocusReason); });
}

void GcWindow::PaintWarningIcon() {
  // If the brush yields no valid colour, the icon takes the palette's window text colour.
  const QColor color = ThemeBrushes::Color("KovraWarningTextBrush");
  warningIcon_->setPixmap(QPixmap::fromImage(
      IconGeometries::Render("IconMsgWarning", kWarningIconSize, color.isValid() ? color : palette().color(QPalette::WindowText))));
}

}  // namespace kovra::gui
