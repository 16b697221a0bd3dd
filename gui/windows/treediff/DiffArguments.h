#pragma once

#include <QString>
#include <QStringList>

namespace kovra::gui {

// What the diff set-up window holds when it builds a command: the two sides and the options as
// the user left them (texts untrimmed, as the controls give them).
struct DiffArgumentInputs {
  QString WorkspaceRoot;
  // Passed on as they are: a selector such as "@0" stays a selector.
  QString LeftSpace;
  QString LeftSnapshotId;
  // True: the right side is the working folder ("."); the right space and id are then unused.
  bool RightIsWorkspace = true;
  QString RightSpace;
  QString RightSnapshotId;
  QString LimitText;
  QString PrefixText;
  bool NoList = true;
};

// The outcome of one build: the argument list of `kovra` (program name excluded) and "OK.", or no
// list and the first problem found.
struct DiffArgumentsBuilt {
  bool Ok = false;
  QStringList Arguments;
  QString Message;

  bool operator==(const DiffArgumentsBuilt&) const = default;
};

// Validates the set-up of one diff run and builds its `kovra diff` argument list. The checks run
// in a fixed order and the first failure is the message: "Workspace root is not set.", "Left
// snapshot space is not set.", "Left snapshot is not set.", "Invalid limit.", "Prefix must not
// contain '..'.", "Select right space.", "Select right snapshot.". Stateless; any thread.
class DiffArguments {
 public:
  // "diff", then the space and both selectors (one space for both sides) or both selectors with
  // "--l-space" and "--r-space" (two spaces, compared case-sensitively), then "--json" when asked,
  // "--no-list", "--limit" N and "--prefix" P as set.
  static DiffArgumentsBuilt TryBuild(const DiffArgumentInputs& inputs, bool includeJson);
};

}  // namespace kovra::gui
