#pragma once

namespace kovra::gui {

// Which list of a diff result a path comes from. A row's path may be missing on the side the
// list names as lacking it: the left side of a RightOnly row, the right side of a LeftOnly row.
enum class DiffResultSection { Changed = 0, RightOnly = 1, LeftOnly = 2 };

}  // namespace kovra::gui
