#pragma once

namespace kovra {

// How much an automatic note tells: the counts of added, changed and deleted files (Standard), or
// the counts and the paths of each kind (Detail).
enum class AutonoteFormat { Standard, Detail };

// Where an automatic note goes in the note: after what is there (Append), in place of the note's
// last automatic note, appended when it has none (Replace), or as the whole note (Overwrite).
enum class AutonoteWriteMode { Append, Replace, Overwrite };

}  // namespace kovra
