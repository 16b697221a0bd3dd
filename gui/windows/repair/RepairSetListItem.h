#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/read/repository/GuiRepairSetRow.h"

namespace kovra::gui {

// One row of the repair window's set list, built once from a repair.db row and never changed.
// Times are shown in local time in the locale's general pattern. Pure text work.
class RepairSetListItem {
 public:
  explicit RepairSetListItem(GuiRepairSetRow row, const QLocale& locale = QLocale());

  const GuiRepairSetRow& Row() const { return row_; }
  // The source snapshot's time from its id, else the row's creation time, else the id itself
  // ("(unknown)" for a blank id).
  const QString& SnapshotDate() const { return snapshotDate_; }
  // The milliseconds ("042") of a time taken from the id; empty otherwise.
  const QString& SnapshotMillis() const { return snapshotMillis_; }
  bool HasSnapshotMillis() const { return !snapshotMillis_.trimmed().isEmpty(); }
  // "RepairSet <id> · <source snapshot id>".
  const QString& RowText() const { return rowText_; }

  // A stored time: "—" when missing or blank; the local time when it parses (a time without a
  // zone is UTC); any other text unchanged.
  static QString FormatDbTime(const std::optional<std::string>& stored,
                              const QLocale& locale = QLocale());
  // shard / source × 100 with two decimals and "%"; "—" when the source is 0 or less.
  static QString FormatRatio(std::int64_t shardBytes, std::int64_t sourceBytes,
                             const QLocale& locale = QLocale());

 private:
  GuiRepairSetRow row_;
  QString snapshotDate_;
  QString snapshotMillis_;
  QString rowText_;
};

}  // namespace kovra::gui
