/*
 * Checks the guard that keeps one current stop token and stops it as soon as another run or
 * restart replaces it. RunLatest passes the new token to its action, Restart hands it back, and
 * Cancel, Dispose and the destructor stop it. The tests keep copies of the tokens, which share the
 * stop state and can be asked later.
 */
#include "gui/common/AsyncCtsGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(AsyncCtsGuardTest, EachRunStopsTheTokenOfTheOneBefore) {
  AsyncCtsGuard guard;
  std::stop_token first;
  std::stop_token second;
  bool firstStoppedWhenSecondStarted = false;
  guard.RunLatest([&](std::stop_token token) { first = token; });
  EXPECT_FALSE(first.stop_requested());
  guard.RunLatest([&](std::stop_token token) {
    // Read inside the second run: the old token must be stopped before the new action starts, not
    // after it.
    firstStoppedWhenSecondStarted = first.stop_requested();
    second = token;
  });
  EXPECT_TRUE(firstStoppedWhenSecondStarted);
  EXPECT_FALSE(second.stop_requested());
  EXPECT_TRUE(guard.HasCurrent());

  const std::stop_token third = guard.Restart();
  EXPECT_TRUE(second.stop_requested());
  EXPECT_FALSE(third.stop_requested());
  guard.Dispose();
  EXPECT_TRUE(third.stop_requested());
  EXPECT_FALSE(guard.HasCurrent());
  // Usable again after Dispose.
  EXPECT_FALSE(guard.Restart().stop_requested());
}

TEST(AsyncCtsGuardTest, CancelIsHarmlessWithoutOrAfterAToken) {
  AsyncCtsGuard guard;
  guard.Cancel();
  EXPECT_FALSE(guard.HasCurrent());
  const std::stop_token token = guard.Restart();
  int callbacks = 0;
  std::stop_callback count(token, [&] { ++callbacks; });
  guard.Cancel();
  // A token fires its callbacks once at most; the second Cancel finds no current token left.
  guard.Cancel();
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(guard.HasCurrent());
}

TEST(AsyncCtsGuardTest, ASupersededRunEndsQuietlyAndAFailureReachesTheCaller) {
  AsyncCtsGuard guard;
  // Cancellation is swallowed by RunLatest; the runtime_error below passes through.
  EXPECT_NO_THROW(guard.RunLatest([](std::stop_token) { throw OperationCanceledError(); }));

  std::stop_token failedWith;
  EXPECT_THROW(guard.RunLatest([&](std::stop_token token) {
    failedWith = token;
    throw std::runtime_error("read failed");
  }),
               std::runtime_error);
  // The failed run's token is still the current one.
  EXPECT_TRUE(guard.HasCurrent());
  EXPECT_FALSE(failedWith.stop_requested());
  guard.Cancel();
  EXPECT_TRUE(failedWith.stop_requested());
}

TEST(AsyncCtsGuardTest, DestructionStopsTheCurrentToken) {
  std::stop_token token;
  {
    AsyncCtsGuard guard;
    token = guard.Restart();
  }
  EXPECT_TRUE(token.stop_requested());
}

}  // namespace
}  // namespace kovra::gui
