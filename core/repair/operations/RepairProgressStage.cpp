#include "core/repair/operations/RepairProgressStage.h"

namespace kovra {

std::string_view RepairProgressStageLabel(RepairProgressStage stage) noexcept {
  switch (stage) {
    case RepairProgressStage::Starting:
      return "starting";
    case RepairProgressStage::ResolvingSnapshot:
      return "resolving snapshot";
    case RepairProgressStage::EnumeratingSourceChunks:
      return "enumerating source chunks";
    case RepairProgressStage::CheckingSourceChunks:
      return "checking source chunks";
    case RepairProgressStage::Planning:
      return "planning";
    case RepairProgressStage::CreatingRepairSet:
      return "creating RepairSet";
    case RepairProgressStage::WritingRepairGroups:
      return "writing repair groups";
    case RepairProgressStage::WritingRepairTapes:
      return "writing repair tapes";
    case RepairProgressStage::CheckingRepairMetadata:
      return "checking repair metadata";
    case RepairProgressStage::CheckingRepairCasChunks:
      return "checking repair CAS chunks";
    case RepairProgressStage::InspectingNormalCas:
      return "inspecting normal CAS";
    case RepairProgressStage::ReconstructingDamagedChunks:
      return "reconstructing damaged chunks";
    case RepairProgressStage::WritingRepairedChunks:
      return "writing repaired chunks";
    case RepairProgressStage::Pruning:
      return "pruning";
    case RepairProgressStage::Completed:
      return "completed";
  }
  return "repair";
}

}  // namespace kovra
