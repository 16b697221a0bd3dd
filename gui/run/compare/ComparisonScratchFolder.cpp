/*
 * Moves the duty to delete a folder between two owners: the destructor keeps it until HandTo
 * passes it to a window's destruction.
 */
#include "gui/run/compare/ComparisonScratchFolder.h"

#include <QObject>

#include "gui/run/compare/ComparisonLaunchPaths.h"

namespace kovra::gui {

ComparisonScratchFolder::ComparisonScratchFolder(QString path) : path_(std::move(path)) {}

ComparisonScratchFolder::~ComparisonScratchFolder() {
  if (!path_.isEmpty()) ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(path_);
}

void ComparisonScratchFolder::HandTo(QObject* window) {
  QObject::connect(window, &QObject::destroyed,
                   [path = path_] { ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(path); });
  // The connection holds its own copy, so emptying path_ only stops the destructor.
  path_.clear();
}

}  // namespace kovra::gui
