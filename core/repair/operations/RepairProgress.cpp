#include "core/repair/operations/RepairProgress.h"

#include "core/common/AsciiText.h"

namespace kovra {

std::string RepairProgress::DisplayLabel() const {
  if (Message && !AsciiText::IsBlank(*Message)) return std::string(AsciiText::Trim(*Message));
  return std::string(RepairProgressStageLabel(Stage));
}

}  // namespace kovra
