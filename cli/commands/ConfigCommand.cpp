#include "cli/commands/ConfigCommand.h"

#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cli/host/CliErrorText.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliNumberText.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliWorkspace.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/config/ConfigService.h"

namespace kovra {
namespace {

constexpr std::string_view kSetUsage = "kovra config set [--parallel <N>] [--zstd <1-22>]";

std::string FormatStatus(ConfigDiagnosticStatus status) {
  switch (status) {
    case ConfigDiagnosticStatus::Missing:
      return "missing";
    case ConfigDiagnosticStatus::Valid:
      return "valid";
    case ConfigDiagnosticStatus::Invalid:
      return "invalid";
  }
  return std::to_string(static_cast<int>(status));
}

void Line(std::string_view label, std::string_view value) {
  fmt::print(stdout, "{:<20}: {}\n", label, value);
}

std::string ValueOrUnset(const std::optional<KovraConfig>& config,
                         std::optional<std::int32_t> KovraConfig::*member) {
  if (!config || !((*config).*member)) return "(unset)";
  return std::to_string(*((*config).*member));
}

void UsageError(std::string_view message, std::string_view usage) {
  CliFailureReport::Write(fmt::format("{}\n", message));
  fmt::print(stdout, "Use:\n{}\n", usage);
}

int Show(const std::string& workspace) {
  const ConfigDiagnosticResult result = ConfigService::Diagnose(workspace);
  Line("Path", result.Path);
  Line("Exists", DurableFiles::Exists(result.Path) ? "True" : "False");
  Line("Status", FormatStatus(result.Status));
  if (result.ErrorMessage && !AsciiText::IsBlank(*result.ErrorMessage)) {
    Line("Error", *result.ErrorMessage);
  }
  Line("defaultParallelism", ValueOrUnset(result.Config, &KovraConfig::DefaultParallelism));
  Line("zstdLevel", ValueOrUnset(result.Config, &KovraConfig::ZstdLevel));
  Line("EffectiveParallel", std::to_string(KovraConfig::BuiltInDefaultParallelism(workspace)));
  Line("EffectiveZstdLevel", std::to_string(KovraConfig::BuiltInDefaultZstdLevel(workspace)));
  return CliExitCodeClassifier::kSuccess;
}

int Validate(const std::string& workspace) {
  const ConfigDiagnosticResult result = ConfigService::Diagnose(workspace);
  fmt::print(stdout, "Path   : {}\nStatus : {}\n", result.Path, FormatStatus(result.Status));
  if (!result.ErrorMessage || AsciiText::IsBlank(*result.ErrorMessage)) {
    fmt::print(stdout, "{}\n",
               result.Status == ConfigDiagnosticStatus::Missing
                   ? "Result : OK. Built-in defaults will be used."
                   : "Result : OK");
  } else {
    fmt::print(stdout, "Error  : {}\n", *result.ErrorMessage);
  }
  return result.Status == ConfigDiagnosticStatus::Invalid ? CliExitCodeClassifier::kDamage
                                                          : CliExitCodeClassifier::kSuccess;
}

// Option errors end the command before anything is written.
int Set(const std::string& workspace, const std::vector<std::string>& args, std::string_view usage,
        std::stop_token stop) {
  if (args.size() < 2) {
    UsageError("at least one option is required.", kSetUsage);
    return CliExitCodeClassifier::kUsage;
  }
  // Each option may be given again; the last value counts.
  std::optional<std::int32_t> parallelism;
  std::optional<std::int32_t> zstdLevel;
  std::vector<std::string> parallelTexts;
  std::vector<std::string> zstdTexts;
  const auto refusal =
      CliOptionTable()
          .Many({"--parallel"}, "--parallel", parallelTexts, false,
                [&parallelism](const std::string& text) -> std::optional<std::string> {
                  const auto value = IntegerText::TryParseInt32(text);
                  if (!value || *value <= 0) return "--parallel must be a positive integer.";
                  parallelism = value;
                  return std::nullopt;
                })
          .Many({"--zstd"}, "--zstd", zstdTexts, false,
                [&zstdLevel](const std::string& text) -> std::optional<std::string> {
                  const auto value = IntegerText::TryParseInt32(text);
                  if (!value || *value < 1 || *value > 22) return "--zstd must be in [1, 22].";
                  zstdLevel = value;
                  return std::nullopt;
                })
          .Parse(args, 1);
  if (refusal) {
    if (refusal->What == CliOptionRefusal::Kind::Unknown) {
      UsageError("unknown option: " + refusal->Word, usage);
      return CliExitCodeClassifier::kUsage;
    }
    return CliFailureReport::Usage(fmt::format("Error: {}\n", refusal->Message));
  }
  ConfigService::Update(workspace, parallelism, zstdLevel, stop);
  fmt::print(stdout, "updated config.\nPath: {}\n", KovraPaths::GetConfigFilePath(workspace));
  return CliExitCodeClassifier::kSuccess;
}

int RunSubcommand(const std::string& workspace, const std::vector<std::string>& args,
                  std::string_view usage, std::stop_token stop) {
  const std::string& word = args[0];
  const bool known =
      word == "show" || word == "init" || word == "set" || word == "validate" || word == "path";
  if (!known) {
    UsageError("unknown subcommand: " + word, usage);
    return CliExitCodeClassifier::kUsage;
  }
  if (word != "set" && args.size() > 1) {
    UsageError("too many arguments.", "kovra config " + word);
    return CliExitCodeClassifier::kUsage;
  }
  ThrowIfCancellationRequested(stop);
  if (word == "show") return Show(workspace);
  if (word == "validate") return Validate(workspace);
  if (word == "path") {
    fmt::print(stdout, "{}\n", KovraPaths::GetConfigFilePath(workspace));
    return CliExitCodeClassifier::kSuccess;
  }
  if (word == "init") {
    ConfigService::WriteTemplate(workspace, stop);
    fmt::print(stdout, "wrote config.json from template.\nPath: {}\n",
               KovraPaths::GetConfigFilePath(workspace));
    return CliExitCodeClassifier::kSuccess;
  }
  return Set(workspace, args, usage, stop);
}

}  // namespace

std::string_view ConfigCommand::Summary() const { return "Show/Init/Set/Validate .kovra/config.json."; }

std::string_view ConfigCommand::Usage() const {
  return "Usage:\r\n"
         "    kovra config show\r\n"
         "    kovra config init\r\n"
         "    kovra config set [--parallel <N>] [--zstd <1-22>]\r\n"
         "    kovra config validate\r\n"
         "    kovra config path\r\n"
         "\r\n"
         "Description:\r\n"
         "    Manage .kovra/config.json in the current Kovra workspace.\r\n"
         "\r\n"
         "Commands:\r\n"
         "    show\r\n"
         "        Show current config, diagnostics, and effective defaults.\r\n"
         "\r\n"
         "    init\r\n"
         "        Overwrite .kovra/config.json with template.\r\n"
         "\r\n"
         "    set [--parallel <N>] [--zstd <1-22>]\r\n"
         "        Update one or both values (preserving other values).\r\n"
         "\r\n"
         "    validate\r\n"
         "        Validate .kovra/config.json and report parse errors.\r\n"
         "\r\n"
         "    path\r\n"
         "        Show the config file path.\r\n"
         "Note on zstdLevel:\r\n"
         "    zstdLevel affects only newly created CAS chunks.\r\n"
         "    Existing CAS chunks are NOT recompressed when you change zstdLevel.\r\n"
         "    Old chunks may continue to be used as long as they are referenced by snapshots, \r\n"
         "    and are removed only when unreferenced and cleaned by `kovra gc`.\r\n"
         "\r\n"
         "Recommendation:\r\n"
         "    Choose a zstdLevel early and avoid changing it frequently. \r\n"
         "    Changing it later is safe, but the repository may contain mixed compression "
         "levels.\r\n"
         "    ";
}

int ConfigCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (args.empty()) {
    fmt::print(stdout, "{}\nUse:\n{}\n", Summary(), Usage());
    return CliExitCodeClassifier::kSuccess;
  }
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  try {
    return RunSubcommand(*workspace, args, Usage(), stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("Canceled.\n");
  } catch (const std::exception& e) {
    // A configuration that cannot be read or written is 1, whatever its words.
    return CliFailureReport::Failed(CliErrorText::UserMessage(e) + "\n");
  }
}

}  // namespace kovra
