#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <source_location>

#include "gui/read/state/StateHistoryItem.h"

namespace kovra::gui {

// The two facts windows share: the open working folder ("" at first) and the selected space
// ("main" at first, never blank). A setter that changes a value emits `Changed` synchronously on
// its own thread after storing it, so a handler reads the new value; an equal value (compared
// case-sensitively) does nothing. Recorded changes keep the last 10 in memory with their call
// site. UI thread only: no locking.
class AppStateService : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kHistoryCapacity = 10;

  const QString& WorkspacePath() const { return workspacePath_; }
  const QString& SpaceName() const { return spaceName_; }
  const std::deque<StateHistoryItem>& History() const { return history_; }

  void SetWorkspacePath(const QString& path, bool record = true,
                        std::source_location caller = std::source_location::current());
  // A blank name means "main"; any other name is stored exactly as given.
  void SetSpaceName(const QString& name, bool record = true,
                    std::source_location caller = std::source_location::current());

 signals:
  void Changed();

 private:
  void Set(QString& field, const QString& value, const char* label, bool record,
           const std::source_location& caller);
  void AddHistoryCore(HistoryKind kind, const QString& message, const std::source_location& caller);

  QString workspacePath_ = QStringLiteral("");
  QString spaceName_ = QStringLiteral("main");
  std::deque<StateHistoryItem> history_;
};

}  // namespace kovra::gui
