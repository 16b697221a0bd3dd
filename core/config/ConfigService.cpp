#include "core/config/ConfigService.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra {
namespace {

void RequireWorkspaceRoot(std::string_view workspaceRoot) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "workspaceRoot");
  }
}

std::string NumberOrNull(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : "null";
}

void WriteConfigText(std::string_view workspaceRoot, std::string_view text, bool overwrite) {
  const std::string path = KovraPaths::GetConfigFilePath(workspaceRoot);
  DurableFiles::EnsureDirectories(DurableFiles::ParentOf(path));
  // A write killed before its rename left its temporary file; only kovra writes config.json,
  // under the repository lock, so any such file now is a leftover.
  SmallTextFile::RemoveLeftoverTemporaries(path);
  SmallTextFile::WriteAtomically(path, text, overwrite);
}

}  // namespace

void ConfigService::WriteTemplate(std::string_view workspaceRoot, std::stop_token stop) {
  RequireWorkspaceRoot(workspaceRoot);
  ThrowIfCancellationRequested(stop);
  WriteConfigText(workspaceRoot, kTemplate, true);
}

ConfigDiagnosticResult ConfigService::Diagnose(std::string_view workspaceRoot) {
  RequireWorkspaceRoot(workspaceRoot);
  ConfigDiagnosticResult result;
  result.Path = KovraPaths::GetConfigFilePath(workspaceRoot);
  struct stat info {};
  if (::lstat(result.Path.c_str(), &info) != 0) return result;

  std::string text;
  try {
    text = SmallTextFile::ReadAll(result.Path);
  } catch (const IoError& e) {
    result.Status = ConfigDiagnosticStatus::Invalid;
    result.ErrorMessage = std::string("Failed to read config file: ") + e.what();
    return result;
  } catch (const AccessDeniedError& e) {
    result.Status = ConfigDiagnosticStatus::Invalid;
    result.ErrorMessage = std::string("Failed to read config file: ") + e.what();
    return result;
  }
  std::optional<KovraConfig> config;
  std::optional<std::string> error;
  if (KovraConfig::TryParse(text, config, error)) {
    result.Status = ConfigDiagnosticStatus::Valid;
    result.Config = config;
  } else {
    result.Status = ConfigDiagnosticStatus::Invalid;
    result.ErrorMessage = error && !AsciiText::IsBlank(*error) ? *error : "Invalid config JSON.";
  }
  return result;
}

void ConfigService::Save(std::string_view workspaceRoot, const KovraConfig& config,
                         bool overwrite, std::stop_token stop) {
  RequireWorkspaceRoot(workspaceRoot);
  Validate(config);
  ThrowIfCancellationRequested(stop);
  WriteConfigText(workspaceRoot, SerializeConfig(config), overwrite);
}

void ConfigService::Update(std::string_view workspaceRoot,
                           std::optional<std::int32_t> parallelism,
                           std::optional<std::int32_t> zstdLevel, std::stop_token stop) {
  const ConfigDiagnosticResult stored = Diagnose(workspaceRoot);
  if (stored.Status == ConfigDiagnosticStatus::Invalid) {
    throw InvalidOperationError(fmt::format(
        "Cannot update the config file '{}' because it is not a valid configuration: {} "
        "Fix the file, or run 'kovra config init' to start again from the template.",
        stored.Path, stored.ErrorMessage.value_or("Invalid config JSON.")));
  }
  const KovraConfig current = stored.Config.value_or(KovraConfig{});
  KovraConfig updated;
  updated.DefaultParallelism = parallelism ? parallelism : current.DefaultParallelism;
  updated.ZstdLevel = zstdLevel ? zstdLevel : current.ZstdLevel;
  Save(workspaceRoot, updated, true, stop);
}

void ConfigService::Validate(const KovraConfig& config) {
  if (config.DefaultParallelism && *config.DefaultParallelism <= 0) {
    throw ArgumentOutOfRangeError("defaultParallelism must be > 0.", "DefaultParallelism");
  }
  if (config.ZstdLevel && (*config.ZstdLevel < 1 || *config.ZstdLevel > 22)) {
    throw ArgumentOutOfRangeError("zstdLevel must be in [1, 22].", "ZstdLevel");
  }
}

std::string ConfigService::SerializeConfig(const KovraConfig& config) {
  return fmt::format("{{\n  \"defaultParallelism\": {},\n  \"zstdLevel\": {}\n}}",
                     NumberOrNull(config.DefaultParallelism), NumberOrNull(config.ZstdLevel));
}

}  // namespace kovra
