#pragma once

namespace kovra::gui {

struct FilesTabComparisonRequest;

// Serves a Files tab's comparison request with the launcher of its kind: DiffCoordinator,
// TextDiffCoordinator or CompareExportCoordinator, each against the working folder. Returns when
// the launcher is done (its window or message has closed). UI thread only.
class FilesTabComparisonLauncher {
 public:
  static void Launch(const FilesTabComparisonRequest& request);
};

}  // namespace kovra::gui
