#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// The repository's R/config.json: the default worker count and the zstd level of new chunk
// files. The file is read leniently and afresh on every call (nothing is cached); a missing,
// empty or broken file means no configuration, never an error. Stateless; any thread.
struct KovraConfig {
  std::optional<std::int32_t> DefaultParallelism;
  std::optional<std::int32_t> ZstdLevel;

  bool operator==(const KovraConfig&) const = default;

  // The configuration of W, or no result when the file is missing, blank, broken or not an
  // object. Throws ArgumentError ("workspaceRoot") for a blank W and RefusedFileError for a file
  // that is a link, not a regular file or oversized.
  static std::optional<KovraConfig> TryLoad(std::string_view workspaceRoot);
  // For callers that must say what is wrong: false with `error` set to "Config file is empty.",
  // "Config JSON must be an object." or "JSON parse error: " and the parser's message.
  static bool TryParse(std::string_view text, std::optional<KovraConfig>& config,
                       std::optional<std::string>& error);

  // min(configured count when above 0 else 8, processors available to the process), at least 1.
  static int BuiltInDefaultParallelism(std::string_view workspaceRoot);
  // The configured level, or 4, clamped to 1..22.
  static int BuiltInDefaultZstdLevel(std::string_view workspaceRoot);

  // The worker count for a configured value and a processor count; pure.
  static int EffectiveParallelism(std::optional<std::int32_t> configured, int processors);
  static int EffectiveZstdLevel(std::optional<std::int32_t> configured);
  // The processors this process may run on (its CPU affinity mask), not the machine's count.
  static int AvailableProcessorCount();
};

}  // namespace kovra
