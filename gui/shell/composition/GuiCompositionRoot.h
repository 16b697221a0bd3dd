#pragma once

#include "gui/windows/activity/ActivityWindowComposition.h"
#include "gui/windows/fuse/FuseWindowComposition.h"
#include "gui/windows/mainview/MainViewComposition.h"
#include "gui/run/compare/SnapshotCompareWindowComposition.h"

namespace kovra::gui {

// Wires each kind of window: the process-wide services of ServiceFactory plus objects of that
// window alone. Every call builds one new runner (CommandService with a tail of kTailCapacity
// items) shared by all actions of the record it returns, so one window runs one command at a time
// while different windows run independently; index and notes services are new per record too.
// UI thread only.
class GuiCompositionRoot {
 public:
  // The deleter of every action a record holds: an action refers to its runner, so the action's
  // owners keep that runner alive (std::get_deleter tells which runner an action is on).
  struct RunnerHold {
    std::shared_ptr<CommandService> Runner;
    // Another object of the composition the action refers to, kept alive the same way.
    std::shared_ptr<void> Companion;
    template <typename Action>
    void operator()(Action* action) const {
      delete action;
    }
  };

  static constexpr int kTailCapacity = 2000;

  // Once, for the main view.
  static MainViewComposition CreateMainViewComposition();
  // For each text-comparison and compare-export window (the launchers).
  static SnapshotCompareWindowComposition CreateSnapshotCompareWindowComposition();
  // By the main view's controller, each time it opens a fuse window.
  static FuseWindowComposition CreateFuseWindowComposition();
  // By the main view's controller, each time it opens an activity window.
  static ActivityWindowComposition CreateActivityWindowComposition();
  // For each diff window (the launchers).
  static DiffWindowComposition CreateDiffWindowComposition();
};

}  // namespace kovra::gui
