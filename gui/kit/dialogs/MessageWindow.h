#pragma once

#include <QColor>
#include <QDialog>
#include <QSize>
#include <exception>
#include <optional>

#include "gui/kit/dialogs/MessageWindowOptions.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace kovra::gui {

// The desktop program's one message box: a modal dialog with an icon, a heading, a message, an
// optional details pane in the monospace font (toggled by "Details"), and a row of buttons from
// a fixed set. Show returns what ended it: a button's result, Enter (the default result),
// Escape or the close box (the cancel result); the first result wins. Enter in a Yes/No question
// never means yes: there it gives the cancel result when the default result is Yes, and no
// focused button takes Enter for itself. Ctrl+C copies title, message and details. UI thread.
class MessageWindow : public QDialog {
  Q_OBJECT

 public:
  // A dialog owned by `owner` (modal to it), or application-modal without one.
  explicit MessageWindow(QWidget* owner = nullptr);

  // Shows a new dialog modally to `owner` (which must not be null: callers without a window
  // show no message) and returns when it has closed. When the owner goes away meanwhile, the
  // dialog goes with it and the cancel result is returned.
  static MessageWindowResult ShowInternal(QWidget* owner, const MessageWindowOptions& options);
  // Shows a message with the Ok button alone and returns when it has closed; shows nothing
  // without an owner.
  static void Inform(QWidget* owner, const QString& title, const QString& message, const QString& details,
                     MessageWindowIcon icon);
  // The error's message for a dialog's details; "An unknown error occurred." when it has none.
  static QString ErrorMessageText(std::exception_ptr error);
  // Applies `options` and shows the dialog without waiting; `Result` tells the outcome once it
  // has closed. For tests and callers that keep their own loop.
  void Open(const MessageWindowOptions& options);
  MessageWindowResult Result() const { return result_.value_or(MessageWindowResult::None); }
  // The options shown, once Open has run.
  const std::optional<MessageWindowOptions>& Options() const { return options_; }
  bool DetailsOpen() const { return detailsOpen_; }

  static MessageWindowResult GetCancelResult(const MessageWindowOptions& options);
  // The text Ctrl+C puts on the clipboard.
  static QString CopyText(const MessageWindowOptions& options);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ApplyOptions();
  void ApplyIcon(MessageWindowIcon icon);
  void BuildButtons();
  // True when the key ended the dialog or copied it.
  bool HandleKey(QKeyEvent* event);
  void Finish(MessageWindowResult result);
  void ExpandDetails();
  void CollapseDetails();
  // Opening and every activation focus "Details" (nothing when it is hidden), so that no button
  // holds the focus when a key arrives. Posted: it must win over what the window system focuses.
  void PostFocusDetails();

  std::optional<MessageWindowOptions> options_;
  std::optional<MessageWindowResult> result_;
  bool detailsOpen_ = false;
  std::optional<QSize> savedSize_;
  QColor iconColor_;
  QGridLayout* rootGrid_;
  QLabel* icon_;
  QLabel* titleText_;
  QLabel* messageText_;
  QToolButton* detailsButton_;
  QWidget* detailsFrame_;
  QPlainTextEdit* detailsText_;
  QHBoxLayout* buttonPanel_;
};

}  // namespace kovra::gui
