#pragma once

namespace kovra {

// A seam for the crash tests of the durable steps. When the environment variable
// KOVRA_TEST_CRASH_AT_STEP holds a number n >= 1, the n-th durable step of the process (each
// rename and each flush made through DurableFiles or ConfinedStore, each move into or out of a
// restore's stash and each commit of repair.db, counted from 1)
// kills the process with SIGKILL just before it happens, exactly as a power cut or `kill -9` there
// would end it. Without the variable a step costs one relaxed load. Thread-safe.
class CrashPoint {
 public:
  static void BeforeDurableStep() noexcept;
};

}  // namespace kovra
