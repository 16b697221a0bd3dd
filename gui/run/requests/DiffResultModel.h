#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kovra::gui {

// The four totals of one `kovra diff` report. They stay the command's totals when the path
// lists were cut by the limit or not requested at all.
struct DiffSummaryModel {
  std::int64_t LeftOnly = 0;
  std::int64_t RightOnly = 0;
  std::int64_t Changed = 0;
  std::int64_t Unchanged = 0;

  bool operator==(const DiffSummaryModel&) const = default;
};

// One parsed `kovra diff --json` report (DiffResultParser). Plain data, never changed after
// parsing. The path lists hold the texts exactly as the report gives them.
struct DiffResultModel {
  // The space of both sides, or the two spaces apart; none when the report names none.
  std::optional<QString> Space;
  std::optional<QString> LeftSpace;
  std::optional<QString> RightSpace;
  // The selectors as the command took them; never blank after a successful parse. Right may be
  // a working-folder token such as ".".
  QString Left;
  QString Right;
  std::optional<QString> Prefix;
  DiffSummaryModel Summary;
  QStringList LeftOnly;
  QStringList RightOnly;
  QStringList Changed;
  // The most paths listed over the three lists together; negative means no limit.
  std::int32_t Limit = 0;
  // Paths were left out of the lists because the limit was reached.
  bool Truncated = false;

  bool operator==(const DiffResultModel&) const = default;
};

}  // namespace kovra::gui
