#pragma once

#include <QString>
#include <optional>

#include "gui/run/requests/DiffResultModel.h"
#include "gui/run/requests/DiffResultWindowRequest.h"

namespace kovra::gui {

// Reads the report `kovra diff --json` prints (strict JSON, at most 64 levels deep) tolerantly:
// besides the names the command writes it takes "removed", "added" and "modified" for
// "leftOnly", "rightOnly" and "changed"; optional values of the wrong kind read as absent (null,
// 0, false, an empty list). Keys match exactly. Never throws: a failure comes back as one
// message in `error` and no value. Stateless; any thread.
class DiffResultParser {
 public:
  // The model, or none with `error` set to "Diff JSON is empty.", the JSON reader's message,
  // "Diff JSON root is not an object." or "Diff JSON does not contain '<left|right>'.".
  static std::optional<DiffResultModel> TryParse(const QString& json, QString& error);
  // The results window's input for the complete standard output of one diff run. Fails with
  // "Workspace root is not set." (before reading the JSON), any TryParse message, or when a
  // snapshot side's space cannot be resolved from the report. The right side is the working
  // folder when the report's right selector is ".", "./" or ".\" (blanks around it allowed).
  static std::optional<DiffResultWindowRequest> TryBuildWindowRequest(const QString& workspaceRoot,
                                                                      const QString& commandText,
                                                                      const QString& json, QString& error);

  static bool IsWorkspaceSelector(const QString& selector);
};

}  // namespace kovra::gui
