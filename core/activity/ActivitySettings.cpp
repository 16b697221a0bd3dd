#include "core/activity/ActivitySettings.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/LenientJson.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra {
namespace {

using Json = nlohmann::json;

// Walks the root object's members token by token, so that a key given twice keeps its last
// acceptable value and the contents of nested values (even ones holding known keys) are ignored.
class SettingsReader : public nlohmann::json_sax<Json> {
 public:
  explicit SettingsReader(ActivitySettings& settings) : settings_(settings) {}

  bool RootWasObject() const { return rootWasObject_; }

  bool null() override { return Scalar(Value{}); }
  bool boolean(bool value) override { return Scalar(Value::Bool(value)); }
  bool number_integer(number_integer_t value) override {
    return Scalar(Value::Integer(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return Scalar(Value{});
    }
    return Scalar(Value::Integer(static_cast<std::int64_t>(value)));
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar(Value{}); }
  bool string(string_t& value) override { return Scalar(Value::Text(value)); }
  bool binary(binary_t&) override { return Scalar(Value{}); }

  bool start_object(std::size_t) override { return StartContainer(true); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return StartContainer(false); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Value {
    bool isBool = false;
    bool boolValue = false;
    bool isInteger = false;
    std::int64_t integer = 0;
    bool isText = false;
    std::string text;

    static Value Bool(bool v) {
      Value value;
      value.isBool = true;
      value.boolValue = v;
      return value;
    }
    static Value Integer(std::int64_t v) {
      Value value;
      value.isInteger = true;
      value.integer = v;
      return value;
    }
    static Value Text(std::string v) {
      Value value;
      value.isText = true;
      value.text = std::move(v);
      return value;
    }
  };

  bool StartContainer(bool isObject) {
    if (depth_ == 0) rootWasObject_ = isObject;
    // A known key whose value is an object or an array keeps its value.
    if (depth_ == 1) key_.reset();
    ++depth_;
    return true;
  }

  bool Scalar(const Value& value) {
    if (depth_ == 1 && key_) Apply(*key_, value);
    if (depth_ == 1) key_.reset();
    return true;
  }

  static void SetInt32(std::int32_t& target, const Value& value) {
    if (value.isInteger && value.integer >= std::numeric_limits<std::int32_t>::min() &&
        value.integer <= std::numeric_limits<std::int32_t>::max()) {
      target = static_cast<std::int32_t>(value.integer);
    }
  }

  void Apply(const std::string& name, const Value& value) {
    ActivitySettings& s = settings_;
    if (name == "enabled" || name == "pruneOnAppend") {
      if (value.isBool) (name == "enabled" ? s.Enabled : s.PruneOnAppend) = value.boolValue;
    } else if (name == "maxCommandLineChars") {
      SetInt32(s.MaxCommandLineChars, value);
    } else if (name == "maxErrorMessageChars") {
      SetInt32(s.MaxErrorMessageChars, value);
    } else if (name == "retentionDays") {
      SetInt32(s.RetentionDays, value);
    } else if (name == "maxEntries") {
      SetInt32(s.MaxEntries, value);
    } else if (name == "defaultListLimit") {
      SetInt32(s.DefaultListLimit, value);
    } else if (name == "maxListLimit") {
      SetInt32(s.MaxListLimit, value);
    } else if (name == "shortIdChars") {
      SetInt32(s.ShortIdChars, value);
    } else if (name == "maxDatabaseBytes") {
      if (value.isInteger) s.MaxDatabaseBytes = value.integer;
    } else if (name == "failureMode") {
      s.FailureMode = value.isText ? value.text : "bestEffort";
    }
  }

  ActivitySettings& settings_;
  int depth_ = 0;
  bool rootWasObject_ = false;
  std::optional<std::string> key_;
};

template <class T>
T InRangeOr(T value, T min, T max, T fallback) {
  return value >= min && value <= max ? value : fallback;
}

}  // namespace

const std::string_view ActivitySettings::kTemplate =
    "{\n"
    "  \"enabled\": false,\n"
    "  \"maxCommandLineChars\": 256,\n"
    "  \"maxErrorMessageChars\": 512,\n"
    "  \"retentionDays\": 180,\n"
    "  \"maxEntries\": 100000,\n"
    "  \"maxDatabaseBytes\": 134217728,\n"
    "  \"defaultListLimit\": 50,\n"
    "  \"maxListLimit\": 500,\n"
    "  \"shortIdChars\": 12,\n"
    "  \"pruneOnAppend\": true,\n"
    "  \"failureMode\": \"bestEffort\"\n"
    "}";

std::optional<ActivitySettings> ActivitySettings::TryParse(std::string_view text) {
  if (AsciiText::IsBlank(text)) return std::nullopt;
  const std::string strict = LenientJson::ToStrict(text);
  ActivitySettings settings;
  SettingsReader reader(settings);
  bool ok = false;
  try {
    ok = Json::sax_parse(strict, &reader);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok || !reader.RootWasObject()) return std::nullopt;
  return settings;
}

ActivitySettings ActivitySettings::Normalize(const ActivitySettings& s) {
  ActivitySettings n;
  n.MaxListLimit = InRangeOr(s.MaxListLimit, 1, 10000, 500);
  n.DefaultListLimit = InRangeOr(s.DefaultListLimit, 1, n.MaxListLimit, 50);
  n.MaxCommandLineChars = InRangeOr(s.MaxCommandLineChars, 32, 4096, 256);
  n.MaxErrorMessageChars = InRangeOr(s.MaxErrorMessageChars, 0, 8192, 512);
  n.RetentionDays = InRangeOr(s.RetentionDays, 0, 36500, 180);
  n.MaxEntries = InRangeOr(s.MaxEntries, 1, 10000000, 100000);
  n.MaxDatabaseBytes = InRangeOr<std::int64_t>(s.MaxDatabaseBytes, 1048576, 1099511627776,
                                               134217728);
  n.ShortIdChars = InRangeOr(s.ShortIdChars, 4, 36, 12);
  n.Enabled = s.Enabled;
  n.PruneOnAppend = s.PruneOnAppend;
  n.FailureMode = "bestEffort";
  return n;
}

ActivitySettings ActivitySettings::LoadOrDefault(std::string_view workspaceRoot) {
  const std::string path = KovraPaths::GetActivitySettingsPath(workspaceRoot);
  const auto text = SmallTextFile::TryReadAll(path);
  if (!text) return CreateDefault();
  try {
    const auto parsed = TryParse(*text);
    return parsed ? Normalize(*parsed) : CreateDefault();
  } catch (const std::exception&) {
    return CreateDefault();
  }
}

ActivitySettings ActivitySettings::EnsureFile(std::string_view workspaceRoot,
                                              std::stop_token stop) {
  const std::string path = KovraPaths::GetActivitySettingsPath(workspaceRoot);
  DurableFiles::EnsureDirectories(DurableFiles::ParentOf(path));
  ThrowIfCancellationRequested(stop);
  // Written whole and flushed under a temporary name, then renamed without replacing: a file
  // that exists, or that another process creates meanwhile, is never replaced, and a crash never
  // leaves a half-written template that would read as a broken file.
  std::string bytes = "\xEF\xBB\xBF";
  bytes += kTemplate;
  if (!SmallTextFile::WriteAtomically(path, bytes, false)) return LoadOrDefault(workspaceRoot);
  return CreateDefault();
}

}  // namespace kovra
