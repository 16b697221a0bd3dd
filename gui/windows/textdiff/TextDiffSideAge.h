#pragma once

#include "gui/run/requests/TextDiffRequest.h"

namespace kovra::gui {

// Which of two sides of a text comparison is the newer one, so the window can show the older on
// the left and "Inserted" always names what the newer side added. The working folder is newer
// than any snapshot; a snapshot id begins with its save time (yyyymmddThhmmss…), so two ids
// compare as texts; "@N" selectors of one space count back from the newest (@0). Stateless.
class TextDiffSideAge {
 public:
  // True only when `side` is known to be newer than `other`; false when they cannot be told
  // apart (then the caller's order stands).
  static bool IsNewer(const TextDiffSide& side, const TextDiffSide& other);
};

}  // namespace kovra::gui
