#pragma once

#include <chrono>

namespace kovra::test {

// How long a test waits for a step before it calls the step a hang. A wait ends as soon as what
// it waits for is there; this bound only ends a test that would wait for ever before the suite's
// limit per test does, so it lies far beyond what any step takes on a loaded machine and no
// result depends on how long a step took.
inline constexpr std::chrono::seconds kHangLimit{120};

}  // namespace kovra::test
