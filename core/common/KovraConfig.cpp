#include "core/common/KovraConfig.h"

#include <sched.h>

#include <cerrno>
#include <limits>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"
#include "core/common/LenientJson.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra {
namespace {

using Json = LenientJson::Json;

// Applies one member's value: an integer that fits 32 bits sets, null clears, anything else
// leaves what an earlier occurrence gave.
void Apply(const Json& value, std::optional<std::int32_t>& member) {
  if (value.is_null()) {
    member.reset();
  } else if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      member = static_cast<std::int32_t>(number);
    }
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max()) {
      member = static_cast<std::int32_t>(number);
    }
  }
}

KovraConfig FromObject(const Json& object) {
  KovraConfig config;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (AsciiText::EqualsIgnoreCase(it.key(), "defaultParallelism")) {
      Apply(it.value(), config.DefaultParallelism);
    } else if (AsciiText::EqualsIgnoreCase(it.key(), "zstdLevel")) {
      Apply(it.value(), config.ZstdLevel);
    }
  }
  return config;
}

}  // namespace

std::optional<KovraConfig> KovraConfig::TryLoad(std::string_view workspaceRoot) {
  const auto text = SmallTextFile::TryReadAll(KovraPaths::GetConfigFilePath(workspaceRoot));
  if (!text || AsciiText::IsBlank(*text)) return std::nullopt;
  const auto json = LenientJson::Parse(*text);
  if (!json || !json->is_object()) return std::nullopt;
  return FromObject(*json);
}

bool KovraConfig::TryParse(std::string_view text, std::optional<KovraConfig>& config,
                           std::optional<std::string>& error) {
  config.reset();
  error.reset();
  if (AsciiText::IsBlank(text)) {
    error = "Config file is empty.";
    return false;
  }
  std::string parseError;
  const auto json = LenientJson::Parse(text, parseError);
  if (!json) {
    error = "JSON parse error: " + parseError;
    return false;
  }
  if (!json->is_object()) {
    error = "Config JSON must be an object.";
    return false;
  }
  config = FromObject(*json);
  return true;
}

int KovraConfig::BuiltInDefaultParallelism(std::string_view workspaceRoot) {
  const auto config = TryLoad(workspaceRoot);
  return EffectiveParallelism(config ? config->DefaultParallelism : std::nullopt,
                              AvailableProcessorCount());
}

int KovraConfig::BuiltInDefaultZstdLevel(std::string_view workspaceRoot) {
  const auto config = TryLoad(workspaceRoot);
  return EffectiveZstdLevel(config ? config->ZstdLevel : std::nullopt);
}

int KovraConfig::EffectiveParallelism(std::optional<std::int32_t> configured, int processors) {
  const int wanted = configured && *configured > 0 ? *configured : 8;
  if (processors <= 0) return 1;
  const int result = std::min(processors, wanted);
  return result > 0 ? result : 1;
}

int KovraConfig::EffectiveZstdLevel(std::optional<std::int32_t> configured) {
  const int level = configured.value_or(4);
  if (level <= 0) return 1;
  return level > 22 ? 22 : level;
}

int KovraConfig::AvailableProcessorCount() {
  // The mask must be at least as large as the kernel's, which may exceed the static cpu_set_t.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (rc == 0) return count;
    if (error != EINVAL) return 1;
  }
  return 1;
}

}  // namespace kovra
