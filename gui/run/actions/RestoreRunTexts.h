#pragma once

#include "gui/run/actions/WorkspaceCommandRun.h"

namespace kovra::gui {

// The run texts the restore actions share; the success message keeps 120 lines of output.
inline WorkspaceCommandRun RestoreRunTexts(const QString& progressTitle) {
  WorkspaceCommandRun run;
  run.ProgressTitle = progressTitle;
  run.CanceledTitle = QStringLiteral("Restore canceled");
  run.FailedStatusTitle = QStringLiteral("Restore failed");
  run.FailedTitle = QStringLiteral("Restore failed");
  run.FailedMessage = [](int code) {
    return QStringLiteral("'kovra restore' returned exit code %1.").arg(code);
  };
  run.SuccessTitle = QStringLiteral("Restore completed");
  run.SuccessMessage = QStringLiteral("Restore finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Restore error");
  run.ErrorTitle = QStringLiteral("Restore error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while restoring.");
  run.SuccessTailLines = 120;
  run.SuccessTailChars = 24000;
  return run;
}

}  // namespace kovra::gui
