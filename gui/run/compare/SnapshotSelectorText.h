#pragma once

#include <QString>

namespace kovra::gui {

// The two forms of a snapshot selector text: what a picker shows and what goes to `kovra`.
// Stateless; any thread.
class SnapshotSelectorText {
 public:
  // Blank: empty. A text starting with "@" loses that "@"; any other text is returned as it is.
  static QString NormalizeForDisplay(const QString& selector);
  // The text trimmed. A trimmed text starting with "@" keeps it only when the rest is a whole
  // number in the 32-bit signed range (an "@N" selector, blanks and a sign allowed); otherwise
  // the "@" goes (an id written after "@" becomes the bare id).
  static QString NormalizeForCli(const QString& selector);
};

}  // namespace kovra::gui
