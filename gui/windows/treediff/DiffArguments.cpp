/*
 * Turns the set-up inputs into an argument list in one pass, returning at the first check that
 * fails. The limit and the prefix are parsed before the list is begun, so the later steps only
 * append values already checked. The blank checks trim, but spaces and snapshot ids go into the
 * list exactly as given.
 */
#include "gui/windows/treediff/DiffArguments.h"

#include <optional>

#include "gui/windows/treediff/DiffPathText.h"

namespace kovra::gui {

namespace {

// Keeps the list empty on failure, so a partly built command never leaves TryBuild.
DiffArgumentsBuilt Refused(const char* message) {
  return DiffArgumentsBuilt{.Ok = false, .Arguments = {}, .Message = QString::fromUtf8(message)};
}

}  // namespace

DiffArgumentsBuilt DiffArguments::TryBuild(const DiffArgumentInputs& inputs, bool includeJson) {
  if (inputs.WorkspaceRoot.trimmed().isEmpty()) return Refused("Workspace root is not set.");
  if (inputs.LeftSpace.trimmed().isEmpty()) return Refused("Left snapshot space is not set.");
  if (inputs.LeftSnapshotId.trimmed().isEmpty()) return Refused("Left snapshot is not set.");

  // Stays empty for a blank text, which leaves "--limit" out altogether; "-1" is a value and is
  // passed as "--limit -1".
  std::optional<int> limit;
  const QString limitText = inputs.LimitText.trimmed();
  if (!limitText.isEmpty()) {
    bool ok = false;
    // Text that is no number and a number outside int both clear ok, so "12x" and "3000000000" are
    // refused.
    const int parsed = limitText.toInt(&ok, 10);
    // -1 is the box's own word for "unlimited"; any other negative count is a typing slip.
    if (!ok || parsed < -1) return Refused("Invalid limit.");
    limit = parsed;
  }

  const QString prefix = DiffPathText::NormalizePrefixForCli(inputs.PrefixText.trimmed());
  // Checks the normalized prefix, the same text that is later passed on. A prefix such as "./" has
  // become empty by now and adds no option.
  if (!prefix.isEmpty() && DiffPathText::ContainsDotDotSegment(prefix)) {
    return Refused("Prefix must not contain '..'.");
  }

  QStringList args{QStringLiteral("diff")};
  if (inputs.RightIsWorkspace) {
    args << inputs.LeftSpace << inputs.LeftSnapshotId << QStringLiteral(".");
  } else {
    // The right side is checked only here, because its fields are not used when the workspace is
    // the right side.
    if (inputs.RightSpace.trimmed().isEmpty()) return Refused("Select right space.");
    if (inputs.RightSnapshotId.trimmed().isEmpty()) return Refused("Select right snapshot.");
    if (inputs.RightSpace == inputs.LeftSpace) {
      args << inputs.LeftSpace << inputs.LeftSnapshotId << inputs.RightSnapshotId;
    } else {
      args << inputs.LeftSnapshotId << inputs.RightSnapshotId << QStringLiteral("--l-space")
           << inputs.LeftSpace << QStringLiteral("--r-space") << inputs.RightSpace;
    }
  }
  if (includeJson) args << QStringLiteral("--json");
  if (inputs.NoList) args << QStringLiteral("--no-list");
  if (limit) args << QStringLiteral("--limit") << QString::number(*limit);
  if (!prefix.isEmpty()) args << QStringLiteral("--prefix") << prefix;
  return DiffArgumentsBuilt{.Ok = true, .Arguments = args, .Message = QStringLiteral("OK.")};
}

}  // namespace kovra::gui
