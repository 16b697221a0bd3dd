#pragma once

#include <QString>
#include <optional>

namespace kovra::gui {

enum class MessageWindowButtons { Ok = 0, OkCancel = 1, YesNo = 2, YesNoCancel = 3 };

enum class MessageWindowIcon { None = 0, Info = 1, Warning = 2, Error = 3, Question = 4 };

// What ended a message dialog; 0 is never produced.
enum class MessageWindowResult { None = 0, Ok = 1, Cancel = 2, Yes = 3, No = 4 };

// The content of one message dialog. `Details` is shown in a collapsible pane only when it is not
// blank. `DefaultResult` is what Enter gives; `CancelResult` what Escape and the close box give
// (none: the button set decides, see MessageWindow::GetCancelResult).
struct MessageWindowOptions {
  QString Title;
  QString Message;
  QString Details;
  MessageWindowButtons Buttons = MessageWindowButtons::Ok;
  MessageWindowIcon Icon = MessageWindowIcon::Info;
  MessageWindowResult DefaultResult = MessageWindowResult::Ok;
  std::optional<MessageWindowResult> CancelResult{};
};

}  // namespace kovra::gui
