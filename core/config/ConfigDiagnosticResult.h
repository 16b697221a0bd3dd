#pragma once

#include <optional>
#include <string>

#include "core/common/KovraConfig.h"

namespace kovra {

enum class ConfigDiagnosticStatus { Missing = 0, Valid = 1, Invalid = 2 };

// What ConfigService::Diagnose found at R/config.json. `Config` is set only when the file is
// valid, `ErrorMessage` only when it is invalid.
struct ConfigDiagnosticResult {
  std::string Path;
  ConfigDiagnosticStatus Status = ConfigDiagnosticStatus::Missing;
  std::optional<KovraConfig> Config;
  std::optional<std::string> ErrorMessage;
};

}  // namespace kovra
