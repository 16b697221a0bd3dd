#pragma once

#include <QString>
#include <cstdint>

namespace kovra::gui {

// What `kovra repair estimate` printed. The six value texts are the command's own (a size with
// its unit, a percentage); "—" when not printed.
struct RepairEstimatePreview {
  QString SnapshotId;
  QString Space;
  std::int64_t SourceChunks = 0;
  QString SourceLogicalSizeText = QStringLiteral("\u2014");
  QString SourceCasPhysicalBytesText = QStringLiteral("\u2014");
  QString RepairShardBytesText = QStringLiteral("\u2014");
  QString PaddingBytesText = QStringLiteral("\u2014");
  QString SegmentPaddingBytesText = QStringLiteral("\u2014");
  QString EffectiveOverheadText = QStringLiteral("\u2014");
  bool SourceIsClean = true;
  std::int64_t MissingChunks = 0;
  std::int64_t CorruptedChunks = 0;
  QString RawOutput = QStringLiteral("(no stdout)");

  bool operator==(const RepairEstimatePreview&) const = default;
};

// What `kovra repair run --dry-run` printed.
struct RepairDryRunPreview {
  std::int64_t MissingOrCorruptedChunks = 0;
  std::int64_t RecoverableChunks = 0;
  std::int64_t UnrecoverableChunks = 0;
  QString SnapshotId;
  QString Space;
  QString RepairSetId;
  QString RawOutput = QStringLiteral("(no stdout)");

  bool HasIssues() const { return MissingOrCorruptedChunks > 0; }
  // Something to repair, and all of it recoverable.
  bool CanRepairSafely() const {
    return MissingOrCorruptedChunks > 0 && RecoverableChunks > 0 && UnrecoverableChunks == 0;
  }
  bool operator==(const RepairDryRunPreview&) const = default;
};

// What `kovra repair run` printed.
struct RepairRunPreview {
  std::int64_t MissingOrCorruptedChunks = 0;
  std::int64_t RecoverableChunks = 0;
  std::int64_t UnrecoverableChunks = 0;
  std::int64_t RepairedChunks = 0;
  QString SnapshotId;
  QString Space;
  QString RepairSetId;
  QString RunId;
  QString RawOutput = QStringLiteral("(no stdout)");

  bool operator==(const RepairRunPreview&) const = default;
};

}  // namespace kovra::gui
