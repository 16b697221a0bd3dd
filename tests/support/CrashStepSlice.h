#pragma once

#include <vector>

namespace kovra::test {

// The durable steps a crash test kills a command at (KOVRA_TEST_CRASH_AT_STEP), shared out over
// `slices` test cases that ctest runs side by side: slice k takes the steps k + 1, k + 1 + slices,
// ... below `end`. Each slice goes on until a run is no longer killed, as the command then has
// fewer steps than the one it was given; together the slices kill at every step.
inline std::vector<int> CrashStepSlice(int slice, int slices, int end) {
  std::vector<int> steps;
  for (int step = slice + 1; step < end; step += slices) steps.push_back(step);
  return steps;
}

}  // namespace kovra::test
