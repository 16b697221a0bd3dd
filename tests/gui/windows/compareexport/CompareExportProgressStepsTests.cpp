/*
 * Takes the progress steps through their life with real windows: opening, refusing a second step,
 * then failing, cancelling and succeeding, with a look at what each outcome leaves on screen.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "core/common/KovraErrors.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/kit/dialogs/ProgressWindow.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(CompareExportProgressStepsTest, OpensOneStepAtATimeAndDetachesItOnCompletion) {
  QWidget owner;
  int cancels = 0;
  CompareExportProgressSteps steps(&owner, [&] { ++cancels; });

  // No step is open yet, so these calls must neither throw nor create a window.
  steps.Append("nobody listens\n");
  steps.CompleteSuccess();
  steps.CompleteCurrentAsCancelled();
  EXPECT_TRUE(owner.findChildren<ProgressWindow*>().isEmpty());

  steps.Begin("Extract left snapshot");
  // The pointer is kept because the window outlives its step: after completion, late text must not
  // reach the log, nor a click the cancel callback.
  ProgressWindow* first = steps.Current();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->TitleText()->text(), "Extract left snapshot");
  try {
    steps.Begin("Copy right workspace");
    ADD_FAILURE() << "a second step opened";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "A progress step is already running.");
  }
  steps.Append("line 1\n");
  steps.CompleteFailed("Extract failed (exit code 2)");
  EXPECT_FALSE(steps.HasOpenStep());
  steps.Append("late\n");
  first->CancelButton()->click();
  first->FlushForTest(true);
  EXPECT_EQ(first->Log(), "line 1\n");
  EXPECT_EQ(first->TitleText()->text(), "Extract failed (exit code 2)");
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(cancels, 0);

  steps.Begin("Extract right snapshot");
  ProgressWindow* second = steps.Current();
  second->CancelButton()->click();
  EXPECT_EQ(cancels, 1);
  // Closing without a result after the click leaves the window visible as Canceled, while success
  // hides it.
  steps.CloseSilently();
  EXPECT_EQ(second->TitleText()->text(), "Canceled");
  EXPECT_TRUE(second->isVisible());

  steps.Begin(QString());
  ProgressWindow* third = steps.Current();
  steps.CompleteSuccess();
  EXPECT_FALSE(third->isVisible());
  EXPECT_TRUE(third->IsFinished());
}

}  // namespace
}  // namespace kovra::gui
