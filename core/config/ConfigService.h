#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/KovraConfig.h"
#include "core/config/ConfigDiagnosticResult.h"

namespace kovra {

// Writes and diagnoses R/config.json. Every write replaces the file whole through a temporary
// file beside it (AtomicTextFile), so a failure leaves the previous file intact and no temporary
// file behind. Values are validated before anything is written. Stateless; any thread; the
// repository lock keeps concurrent writers apart. A blank workspace root is an ArgumentNullError
// ("workspaceRoot"); a requested cancellation is an OperationCanceledError before any write.
class ConfigService {
 public:
  // The text of a new configuration (also written by `kovra init`): CR LF line ends, no final
  // line end.
  static constexpr std::string_view kTemplate =
      "{\r\n  \"defaultParallelism\": 8,\r\n  \"zstdLevel\": 4\r\n}";

  // Replaces any existing file with kTemplate, creating R when needed.
  static void WriteTemplate(std::string_view workspaceRoot, std::stop_token stop = {});
  // Missing when no file exists; Valid with the parsed configuration; Invalid with the parser's
  // message or "Failed to read config file: ..." when it cannot be read. Never throws for the
  // file's content or a read failure.
  static ConfigDiagnosticResult Diagnose(std::string_view workspaceRoot);
  // Validates `config` (ArgumentOutOfRangeError) and writes SerializeConfig of it; with
  // `overwrite` false an existing file is kept.
  static void Save(std::string_view workspaceRoot, const KovraConfig& config, bool overwrite,
                   std::stop_token stop = {});
  // Lays the given values over the stored ones and saves. A stored file that cannot be read or
  // parsed is refused with an InvalidOperationError, so the value that was not given is never
  // lost; a stored value that fails validation fails the whole update. The file is unchanged on
  // every failure.
  static void Update(std::string_view workspaceRoot, std::optional<std::int32_t> parallelism,
                     std::optional<std::int32_t> zstdLevel, std::stop_token stop = {});

  // ArgumentOutOfRangeError "defaultParallelism must be > 0." ("DefaultParallelism") or
  // "zstdLevel must be in [1, 22]." ("ZstdLevel"); absent values pass.
  static void Validate(const KovraConfig& config);
  // The two members in a fixed order, two-blank indent, LF line ends, null for absent values.
  static std::string SerializeConfig(const KovraConfig& config);
};

}  // namespace kovra
