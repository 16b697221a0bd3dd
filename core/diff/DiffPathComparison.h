#pragma once

#include <cstdint>

namespace kovra {

// How a tree comparison matches paths. Only OrdinalIgnoreCase ignores letter case; Auto and any
// other value compare exactly. The diff command always sets Ordinal or OrdinalIgnoreCase from
// the snapshots' case rule; Auto left in place also keeps the fast snapshot comparer out.
enum class DiffPathComparison : std::int32_t { Auto = 0, Ordinal = 1, OrdinalIgnoreCase = 2 };

}  // namespace kovra
