#pragma once

#include "gui/actions/WorkspaceCommandRunSpec.h"

namespace kovra::gui {

// The run texts the restore actions share; the success message keeps 120 lines of output.
inline WorkspaceCommandRunSpec RestoreRunTexts(const QString& progressTitle) {
  WorkspaceCommandRunSpec spec;
  spec.ProgressTitle = progressTitle;
  spec.CanceledTitle = QStringLiteral("Restore canceled");
  spec.FailedStatusTitle = QStringLiteral("Restore failed");
  spec.FailedTitle = QStringLiteral("Restore failed");
  spec.FailedMessage = [](int code) {
    return QStringLiteral("'kovra restore' returned exit code %1.").arg(code);
  };
  spec.SuccessTitle = QStringLiteral("Restore completed");
  spec.SuccessMessage = QStringLiteral("Restore finished successfully.");
  spec.ErrorStatusTitle = QStringLiteral("Restore error");
  spec.ErrorTitle = QStringLiteral("Restore error");
  spec.ErrorMessage = QStringLiteral("An unexpected error occurred while restoring.");
  spec.SuccessTailLines = 120;
  spec.SuccessTailChars = 24000;
  return spec;
}

}  // namespace kovra::gui
