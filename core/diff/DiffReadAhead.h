#pragma once

#include "core/diff/DiffFile.h"
#include "core/diff/RunReadAhead.h"

namespace kovra {

// One side of a comparison read ahead on a thread of its own, so reading a snapshot's trees
// overlaps the loading of the other side instead of following it.
using DiffReadAhead = RunReadAhead<DiffFile>;

}  // namespace kovra
