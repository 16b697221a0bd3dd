#include "gui/kit/dialogs/MessageWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kMessageWindowWidth = 520;
constexpr int kDetailsMinimumHeight = 220;

QString ButtonText(MessageWindowResult result) {
  switch (result) {
    case MessageWindowResult::Ok: return QStringLiteral("OK");
    case MessageWindowResult::Cancel: return QStringLiteral("Cancel");
    case MessageWindowResult::Yes: return QStringLiteral("Yes");
    case MessageWindowResult::No: return QStringLiteral("No");
    case MessageWindowResult::None: break;
  }
  return {};
}

std::vector<MessageWindowResult> ButtonsOf(MessageWindowButtons buttons) {
  switch (buttons) {
    case MessageWindowButtons::Ok: return {MessageWindowResult::Ok};
    case MessageWindowButtons::OkCancel: return {MessageWindowResult::Ok, MessageWindowResult::Cancel};
    case MessageWindowButtons::YesNo: return {MessageWindowResult::Yes, MessageWindowResult::No};
    case MessageWindowButtons::YesNoCancel:
      return {MessageWindowResult::Yes, MessageWindowResult::No, MessageWindowResult::Cancel};
  }
  return {};
}

bool IsQuestion(MessageWindowButtons buttons) {
  return buttons == MessageWindowButtons::YesNo || buttons == MessageWindowButtons::YesNoCancel;
}

}  // namespace

MessageWindow::MessageWindow(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Message"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumWidth(kMessageWindowWidth);

  rootGrid_ = new QGridLayout(this);
  rootGrid_->setContentsMargins(16, 16, 16, 16);
  rootGrid_->setHorizontalSpacing(12);
  rootGrid_->setVerticalSpacing(10);

  iconColor_ = ThemeBrushes::Color("KovraSideNavHoverForegroundBrush");
  if (!iconColor_.isValid()) iconColor_ = palette().color(QPalette::WindowText);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("MsgIcon"));
  icon_->setFixedSize(40, 40);
  icon_->setAlignment(Qt::AlignCenter);
  rootGrid_->addWidget(icon_, 0, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  titleText_ = new QLabel(QStringLiteral("Title"), this);
  titleText_->setObjectName(QStringLiteral("TitleText"));
  titleText_->setFont(AppFonts::Sized(AppFonts::Ui(), 16, 600));
  titleText_->setWordWrap(true);
  messageText_ = new QLabel(QStringLiteral("Message"), this);
  messageText_->setObjectName(QStringLiteral("MessageText"));
  messageText_->setFont(AppFonts::Sized(AppFonts::Ui(), 13));
  messageText_->setWordWrap(true);
  messageText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(titleText_);
  texts->addWidget(messageText_);
  rootGrid_->addLayout(texts, 0, 1);
  rootGrid_->setColumnStretch(1, 1);

  detailsButton_ = new QToolButton(this);
  detailsButton_->setObjectName(QStringLiteral("DetailsButton"));
  detailsButton_->setText(QStringLiteral("Details"));
  detailsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  detailsButton_->setArrowType(Qt::DownArrow);
  detailsButton_->setAutoRaise(true);
  detailsButton_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  detailsButton_->hide();
  connect(detailsButton_, &QToolButton::clicked, this,
          [this] { detailsOpen_ ? CollapseDetails() : ExpandDetails(); });
  rootGrid_->addWidget(detailsButton_, 1, 0, 1, 2, Qt::AlignLeft);

  detailsFrame_ = new QFrame(this);
  detailsFrame_->setObjectName(QStringLiteral("DetailsFrame"));
  detailsFrame_->setMinimumHeight(kDetailsMinimumHeight);
  auto* frameLayout = new QVBoxLayout(detailsFrame_);
  frameLayout->setContentsMargins(8, 8, 8, 8);
  detailsText_ = new QPlainTextEdit(detailsFrame_);
  detailsText_->setObjectName(QStringLiteral("DetailsText"));
  detailsText_->setReadOnly(true);
  detailsText_->setLineWrapMode(QPlainTextEdit::NoWrap);
  detailsText_->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  detailsText_->installEventFilter(this);
  frameLayout->addWidget(detailsText_);
  detailsFrame_->hide();
  rootGrid_->addWidget(detailsFrame_, 2, 0, 1, 2);

  buttonPanel_ = new QHBoxLayout();
  buttonPanel_->setSpacing(10);
  buttonPanel_->setContentsMargins(4, 0, 4, 0);
  buttonPanel_->addStretch(1);
  rootGrid_->addLayout(buttonPanel_, 3, 0, 1, 2);
  detailsButton_->installEventFilter(this);
}

void MessageWindow::Inform(QWidget* owner, const QString& title, const QString& message, const QString& details,
                           MessageWindowIcon icon) {
  if (owner == nullptr) return;
  MessageWindowOptions options;
  options.Title = title;
  options.Message = message;
  options.Details = details;
  options.Icon = icon;
  ShowInternal(owner, options);
}

QString MessageWindow::ErrorMessageText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("An unknown error occurred.");
  }
}

MessageWindowResult MessageWindow::ShowInternal(QWidget* owner,
                                                const MessageWindowOptions& options) {
  QPointer<MessageWindow> dialog = new MessageWindow(owner);
  dialog->Open(options);
  dialog->exec();
  if (!dialog) return GetCancelResult(options);
  const MessageWindowResult result = dialog->Result();
  delete dialog;
  return result;
}

void MessageWindow::Open(const MessageWindowOptions& options) {
  options_ = options;
  result_.reset();
  setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  ApplyOptions();
  show();
  PostFocusDetails();
}

bool MessageWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) PostFocusDetails();
  return QDialog::event(event);
}

void MessageWindow::PostFocusDetails() {
  QTimer::singleShot(0, this, [this] {
    if (detailsButton_->isVisible()) detailsButton_->setFocus(Qt::OtherFocusReason);
  });
}

MessageWindowResult MessageWindow::GetCancelResult(const MessageWindowOptions& options) {
  if (options.CancelResult) return *options.CancelResult;
  switch (options.Buttons) {
    case MessageWindowButtons::OkCancel:
    case MessageWindowButtons::YesNoCancel: return MessageWindowResult::Cancel;
    case MessageWindowButtons::YesNo: return MessageWindowResult::No;
    case MessageWindowButtons::Ok: break;
  }
  return MessageWindowResult::Ok;
}

QString MessageWindow::CopyText(const MessageWindowOptions& options) {
  QString text = options.Title + QLatin1Char('\n') + QString(36, QLatin1Char('-')) +
                 QLatin1Char('\n') + options.Message + QLatin1Char('\n');
  if (!options.Details.trimmed().isEmpty()) {
    text += QStringLiteral("\nDetails:\n") + options.Details + QLatin1Char('\n');
  }
  return text;
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
  // Children see keys first (a focused button would take Enter for itself): the dialog decides.
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void MessageWindow::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QDialog::keyPressEvent(event);
}

bool MessageWindow::HandleKey(QKeyEvent* event) {
  if (!options_ || result_) return false;
  if (event->key() == Qt::Key_C && event->modifiers().testFlag(Qt::ControlModifier)) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(CopyText(*options_));
    return true;
  }
  if (event->key() == Qt::Key_Escape) {
    Finish(GetCancelResult(*options_));
    return true;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const bool yesByEnter =
        IsQuestion(options_->Buttons) && options_->DefaultResult == MessageWindowResult::Yes;
    Finish(yesByEnter ? GetCancelResult(*options_) : options_->DefaultResult);
    return true;
  }
  return false;
}

void MessageWindow::closeEvent(QCloseEvent* event) {
  if (options_ && !result_) result_ = GetCancelResult(*options_);
  QDialog::closeEvent(event);
}

void MessageWindow::reject() {
  if (options_ && !result_) result_ = GetCancelResult(*options_);
  QDialog::reject();
}

void MessageWindow::Finish(MessageWindowResult result) {
  if (result_) return;
  result_ = result;
  done(static_cast<int>(result));
}

void MessageWindow::ApplyOptions() {
  setWindowTitle(options_->Title);
  titleText_->setText(options_->Title);
  messageText_->setText(options_->Message);
  ApplyIcon(options_->Icon);
  const bool hasDetails = !options_->Details.trimmed().isEmpty();
  detailsButton_->setVisible(hasDetails);
  detailsOpen_ = false;
  savedSize_.reset();
  detailsFrame_->hide();
  detailsText_->setPlainText(hasDetails ? options_->Details : QString());
  detailsButton_->setArrowType(Qt::DownArrow);
  setMinimumSize(kMessageWindowWidth, 0);
  resize(kMessageWindowWidth, sizeHint().height());
  setFixedSize(kMessageWindowWidth, sizeHint().height());
  BuildButtons();
  adjustSize();
  setFixedSize(kMessageWindowWidth, sizeHint().height());
}

void MessageWindow::ApplyIcon(MessageWindowIcon icon) {
  const char* key = "IconMsgInfo";
  const char* brush = "KovraSideNavHoverForegroundBrush";
  switch (icon) {
    case MessageWindowIcon::None: icon_->hide(); return;
    case MessageWindowIcon::Warning:
      key = "IconMsgWarning";
      brush = "KovraWarningTextBrush";
      break;
    case MessageWindowIcon::Error:
      key = "IconMsgError";
      brush = "KovraSideNavDangerHoverForegroundBrush";
      break;
    case MessageWindowIcon::Question: key = "IconMsgQuestion"; break;
    case MessageWindowIcon::Info: break;
  }
  if (!IconGeometries::Find(key)) {
    icon_->hide();
    return;
  }
  // A brush the theme does not define keeps the icon's previous colour.
  const QColor color = ThemeBrushes::Color(brush);
  if (color.isValid()) iconColor_ = color;
  const qreal scale = devicePixelRatioF();
  QPixmap pixmap = QPixmap::fromImage(
      IconGeometries::Render(key, static_cast<int>(24 * scale), iconColor_));
  pixmap.setDevicePixelRatio(scale);
  icon_->setPixmap(pixmap);
  icon_->show();
}

void MessageWindow::BuildButtons() {
  while (buttonPanel_->count() > 1) {
    QLayoutItem* item = buttonPanel_->takeAt(1);
    delete item->widget();
    delete item;
  }
  for (const MessageWindowResult result : ButtonsOf(options_->Buttons)) {
    auto* button = new QPushButton(ButtonText(result), this);
    button->setProperty("class", QStringLiteral("MessageWindowFooterButton"));
    button->setFixedWidth(110);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, [this, result] { Finish(result); });
    buttonPanel_->addWidget(button);
  }
}

void MessageWindow::ExpandDetails() {
  const QSize current = size();
  savedSize_ = QSize(current.width() > 0 ? current.width() : kMessageWindowWidth,
                     current.height() > 0 ? current.height() : 100);
  detailsOpen_ = true;
  detailsFrame_->show();
  detailsButton_->setArrowType(Qt::UpArrow);
  rootGrid_->setRowStretch(2, 1);
  const int height = std::max(360, savedSize_->height() + 260);
  setMinimumSize(kMessageWindowWidth, height);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(savedSize_->width(), height);
}

void MessageWindow::CollapseDetails() {
  if (isMaximized() || isMinimized()) showNormal();
  detailsOpen_ = false;
  detailsFrame_->hide();
  detailsButton_->setArrowType(Qt::DownArrow);
  rootGrid_->setRowStretch(2, 0);
  setMinimumSize(kMessageWindowWidth, 0);
  const int width = savedSize_ ? savedSize_->width() : kMessageWindowWidth;
  resize(width, sizeHint().height());
  setFixedSize(width, sizeHint().height());
}

}  // namespace kovra::gui
