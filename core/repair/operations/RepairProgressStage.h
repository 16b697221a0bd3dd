#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// The stages every repair operation reports progress under. The values are fixed: the repair
// command and the desktop program know them by number.
enum class RepairProgressStage : std::int32_t {
  Starting = 0,
  ResolvingSnapshot = 1,
  EnumeratingSourceChunks = 2,
  CheckingSourceChunks = 3,
  Planning = 4,
  CreatingRepairSet = 5,
  WritingRepairGroups = 6,
  WritingRepairTapes = 7,
  CheckingRepairMetadata = 8,
  CheckingRepairCasChunks = 9,
  InspectingNormalCas = 10,
  ReconstructingDamagedChunks = 11,
  WritingRepairedChunks = 12,
  Pruning = 13,
  Completed = 14,
};

// The label a progress line shows for `stage` ("planning", "creating RepairSet", ...); "repair"
// for a value outside the enumeration.
std::string_view RepairProgressStageLabel(RepairProgressStage stage) noexcept;

}  // namespace kovra
