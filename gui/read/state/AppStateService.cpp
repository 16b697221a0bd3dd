#include "gui/read/state/AppStateService.h"

#include <QFileInfo>

namespace kovra::gui {

void AppStateService::SetWorkspacePath(const QString& path, bool record,
                                       std::source_location caller) {
  Set(workspacePath_, path.isNull() ? QStringLiteral("") : path, "WorkspacePath = ", record,
      caller);
}

void AppStateService::SetSpaceName(const QString& name, bool record, std::source_location caller) {
  Set(spaceName_, name.trimmed().isEmpty() ? QStringLiteral("main") : name, "SpaceName = ", record,
      caller);
}

void AppStateService::Set(QString& field, const QString& value, const char* label, bool record,
                          const std::source_location& caller) {
  if (field == value) return;
  field = value;
  if (record) AddHistoryCore(HistoryKind::Changed, QString::fromLatin1(label) + value, caller);
  emit Changed();
}

void AppStateService::AddHistoryCore(HistoryKind kind, const QString& message,
                                     const std::source_location& caller) {
  const QString site = QStringLiteral("%1:%2 %3")
                           .arg(QFileInfo(QString::fromUtf8(caller.file_name())).fileName())
                           .arg(caller.line())
                           .arg(QString::fromUtf8(caller.function_name()));
  const QDateTime now = QDateTime::currentDateTime();
  history_.push_back({now.toOffsetFromUtc(now.offsetFromUtc()), kind, site, message});
  if (history_.size() > kHistoryCapacity) history_.pop_front();
}

}  // namespace kovra::gui
