#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <optional>

#include "gui/run/actions/WorkspaceAutosaveAction.h"
#include "gui/run/actions/WorkspaceCommandRun.h"
#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/support/Eventually.h"

namespace kovra::test {

// Starts an action with a handler for its outcome and processes events until the action has
// reported it (its command, dialogs included, has ended); a test failure when it never does.
template <typename Result>
Result AwaitOutcome(const std::function<void(std::function<void(Result)>)>& start) {
  auto outcome = std::make_shared<std::optional<Result>>();
  start([outcome](Result result) { *outcome = std::move(result); });
  if (!QTest::qWaitFor([&] { return outcome->has_value(); }, kHangMs)) {
    ADD_FAILURE() << "The action never reported its outcome.";
    return Result{};
  }
  return **outcome;
}

// The outcome of a workspace action: true only when it did what it was asked.
inline bool Outcome(const std::function<void(gui::ActionDone)>& start) {
  return AwaitOutcome<bool>([&](std::function<void(bool)> done) { start(std::move(done)); });
}

// The outcome of a space command.
inline gui::WorkspaceEditSpaceAction::CommandOutcome SpaceOutcome(
    const std::function<void(gui::WorkspaceEditSpaceAction::CommandDone)>& start) {
  using Outcome = gui::WorkspaceEditSpaceAction::CommandOutcome;
  return AwaitOutcome<Outcome>([&](std::function<void(Outcome)> done) {
    start([done = std::move(done)](const Outcome& outcome) { done(outcome); });
  });
}

inline gui::WorkspaceAutosavePipelineResult AutosaveOutcome(
    const std::function<void(gui::WorkspaceAutosaveAction::AutosaveDone)>& start) {
  return AwaitOutcome<gui::WorkspaceAutosavePipelineResult>(
      [&](std::function<void(gui::WorkspaceAutosavePipelineResult)> done) { start(std::move(done)); });
}

}  // namespace kovra::test
