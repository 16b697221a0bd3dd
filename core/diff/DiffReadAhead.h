#pragma once

#include "core/diff/DiffFile.h"
#include "core/diff/DiffLeftRun.h"
#include "core/diff/RunReadAhead.h"

namespace kovra {

// One side of a comparison read ahead on a thread of its own, so reading a snapshot's trees
// overlaps the loading of the other side instead of following it. The records come in compact
// runs: the comparison may hold a whole side until the other one is loaded. The side comes as
// views of its records, copied straight into the runs, or as DiffFile values, which are viewed.
using DiffReadAhead = RunReadAhead<DiffLeftRecord, DiffLeftRun>;

}  // namespace kovra
