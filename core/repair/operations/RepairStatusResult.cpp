#include "core/repair/operations/RepairStatusResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairStatusResult::ToString() const {
  return ManifestRecordText("RepairStatusResult").Add("Sets", Sets).Str();
}

}  // namespace kovra
