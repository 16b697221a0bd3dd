#pragma once

#include <QDateTime>
#include <QString>

namespace kovra::gui {

enum class HistoryKind { Changed = 0 };

// One recorded change of the shared state: when (local time with its offset), the call site
// ("File.cpp:42 Member") and "WorkspacePath = <value>" or "SpaceName = <value>".
struct StateHistoryItem {
  QDateTime At;
  HistoryKind Kind = HistoryKind::Changed;
  QString Caller;
  QString Message;

  friend bool operator==(const StateHistoryItem&, const StateHistoryItem&) = default;
};

}  // namespace kovra::gui
