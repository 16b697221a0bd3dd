#include "gui/windows/activity/SqliteGuiActivityStore.h"

#include <sys/stat.h>

#include <charconv>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/SmallTextFile.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "gui/common/ReadOnlyDatabase.h"

namespace kovra::gui {

namespace {

constexpr int kBusyTimeoutMs = 250;

bool Exists(const std::string& path, mode_t type) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

std::int64_t FileBytes(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::optional<std::string> ReadMetaValue(SqliteConnection& connection, const char* key) {
  SqliteStatement statement = connection.Prepare("SELECT value FROM activity_meta WHERE key = $key;");
  statement.Bind(statement.ParameterIndex("$key"), key);
  if (!statement.Step() || statement.IsNull(0)) return std::nullopt;
  return statement.GetText(0);
}

std::int64_t ParseInt64OrDefault(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text) return fallback;
  std::string_view trimmed = AsciiText::Trim(*text);
  if (trimmed.starts_with('+')) trimmed.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  return error == std::errc() && end == trimmed.data() + trimmed.size() && !trimmed.empty()
             ? value
             : fallback;
}

// The effective settings and, when the file exists but cannot be used, why.
std::pair<GuiActivitySettings, std::optional<std::string>> LoadSettingsOrDefault(
    const std::string& path) {
  if (path.empty()) return {GuiActivitySettings::CreateDefault(), std::nullopt};
  try {
    const std::optional<std::string> text = SmallTextFile::TryReadAll(path);
    if (!text) return {GuiActivitySettings::CreateDefault(), std::nullopt};
    const std::optional<GuiActivitySettings> settings = GuiActivitySettings::TryParse(*text);
    if (!settings) return {GuiActivitySettings::CreateDefault(), "settings.json could not be parsed."};
    return {settings->Normalize(), std::nullopt};
  } catch (const KovraError& error) {
    return {GuiActivitySettings::CreateDefault(), std::string(error.what())};
  }
}

bool IsCurrentSchema(const std::string& path) {
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(path, kBusyTimeoutMs);
    return connection.QueryInt64("PRAGMA user_version;").value_or(0) == 1;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool GuiActivityStatus::HasPrunedPrefix() const {
  return !AsciiText::IsBlank(RetainedFromId) || PrunedUntilUtcTicks > 0;
}

bool GuiActivityEntry::IsSuccess() const { return AsciiText::EqualsIgnoreCase(Result, "success"); }
bool GuiActivityEntry::IsFailed() const {
  return AsciiText::EqualsIgnoreCase(Result, "failed") || AsciiText::EqualsIgnoreCase(Result, "fatal");
}
bool GuiActivityEntry::IsCanceled() const { return AsciiText::EqualsIgnoreCase(Result, "canceled"); }

GuiActivityStatus SqliteGuiActivityStore::LoadStatus(std::string_view workspace) const {
  GuiActivityStatus status;
  const std::string_view trimmed = AsciiText::Trim(workspace);
  status.WorkspacePath = std::string(trimmed);
  if (!trimmed.empty()) {
    status.ActivityFolderPath = KovraPaths::GetActivityRoot(trimmed);
    status.DatabasePath = paths_.GetActivityDbPath(trimmed);
    status.SettingsPath = paths_.GetActivitySettingsPath(trimmed);
  }
  const auto [settings, settingsError] = LoadSettingsOrDefault(status.SettingsPath);
  status.Settings = settings;
  status.IsRecordingEnabled = settings.Enabled;
  status.DatabaseBytes = FileBytes(status.DatabasePath);
  const auto finish = [&status](GuiActivityReadState state, std::optional<std::string> message) {
    status.State = state;
    status.Message = std::move(message);
    return status;
  };
  if (trimmed.empty()) return finish(GuiActivityReadState::NoWorkspace, "Workspace path is empty.");
  if (!Exists(KovraPaths::GetKovraRoot(trimmed), S_IFDIR)) {
    return finish(GuiActivityReadState::NoWorkspace, "This folder is not a Kovra workspace.");
  }
  if (!Exists(status.ActivityFolderPath, S_IFDIR) && !Exists(status.SettingsPath, S_IFREG)) {
    return finish(GuiActivityReadState::NoData, "No activity data yet.");
  }
  if (!Exists(status.DatabasePath, S_IFREG)) {
    if (settingsError) return finish(GuiActivityReadState::SettingsBroken, settingsError);
    return finish(GuiActivityReadState::NoDatabase, "Activity DB not found.");
  }
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(status.DatabasePath, kBusyTimeoutMs);
    const std::int64_t version = connection.QueryInt64("PRAGMA user_version;").value_or(0);
    if (version != 1) {
      return finish(GuiActivityReadState::Unsupported,
                    "Unsupported activity DB schema version: " + std::to_string(version) + ".");
    }
    if (!connection.TableExists("activity_entries") || !connection.TableExists("activity_meta")) {
      return finish(GuiActivityReadState::Unsupported,
                    "Unsupported activity DB schema. Required activity tables are missing.");
    }
    status.EntryCount = connection.QueryInt64("SELECT COUNT(*) FROM activity_entries;").value_or(0);
    status.HeadId = ReadMetaValue(connection, "head_id").value_or("");
    status.HeadHash = ReadMetaValue(connection, "head_hash").value_or("");
    status.RetainedFromId = ReadMetaValue(connection, "retained_from_id").value_or("");
    status.RetainedFromPrevHash = ReadMetaValue(connection, "retained_from_prev_hash").value_or("");
    status.PrunedUntilUtcTicks =
        ParseInt64OrDefault(ReadMetaValue(connection, "pruned_until_utc_ticks"), 0);
    if (AsciiText::IsBlank(status.HeadHash)) status.HeadHash = GuiActivityStatus::kZeroHash;
    if (AsciiText::IsBlank(status.RetainedFromPrevHash)) {
      status.RetainedFromPrevHash = GuiActivityStatus::kZeroHash;
    }
  } catch (const SqliteError& error) {
    if (error.IsBusy()) {
      return finish(GuiActivityReadState::Busy, "Activity DB is currently busy.");
    }
    return finish(GuiActivityReadState::ReadError, std::string(error.what()));
  } catch (const KovraError& error) {
    return finish(GuiActivityReadState::ReadError, std::string(error.what()));
  }
  if (settingsError) return finish(GuiActivityReadState::SettingsBroken, settingsError);
  return finish(GuiActivityReadState::Ready, std::nullopt);
}

std::vector<GuiActivityEntry> SqliteGuiActivityStore::ListEntries(std::string_view workspace,
                                                                  int skip, int limit) const {
  if (skip < 0) throw ArgumentOutOfRangeError("skip must be >= 0.", "skip");
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (limit <= 0 || trimmed.empty()) return {};
  const std::string path = paths_.GetActivityDbPath(trimmed);
  if (!Exists(path, S_IFREG) || !IsCurrentSchema(path)) return {};
  const GuiActivitySettings settings =
      LoadSettingsOrDefault(paths_.GetActivitySettingsPath(trimmed)).first;
  std::vector<GuiActivityEntry> entries;
  entries.reserve(static_cast<std::size_t>(limit));
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(path, kBusyTimeoutMs);
    SqliteStatement statement = connection.Prepare(
        "SELECT\n    id,\n    started_utc_ticks,\n    ended_utc_ticks,\n    duration_ms,\n"
        "    command_line,\n    result,\n    exit_code,\n    error_message,\n    prev_hash,\n"
        "    entry_hash\nFROM activity_entries\nORDER BY started_utc_ticks DESC, id DESC\n"
        "LIMIT $limit OFFSET $skip;");
    statement.Bind(statement.ParameterIndex("$limit"), limit);
    statement.Bind(statement.ParameterIndex("$skip"), skip);
    const auto text = [&statement](int column) {
      if (statement.IsNull(column)) throw InvalidDataError("An activity column holds no value.");
      return statement.GetText(column);
    };
    const auto number = [&statement](int column) {
      if (statement.IsNull(column)) throw InvalidDataError("An activity column holds no value.");
      return statement.GetInt64(column);
    };
    while (statement.Step()) {
      GuiActivityEntry entry;
      entry.Id = text(0);
      entry.ShortId = ShortId(entry.Id, settings.ShortIdChars);
      entry.DisplayIndex = skip + static_cast<std::int64_t>(entries.size());
      entry.StartedUtcTicks = number(1);
      entry.EndedUtcTicks = number(2);
      entry.DurationMs = number(3);
      entry.CommandLine = text(4);
      entry.Result = text(5);
      entry.ExitCode = static_cast<std::int32_t>(number(6));
      entry.ErrorMessage = statement.GetOptionalText(7);
      entry.PrevHash = text(8);
      entry.EntryHash = text(9);
      entries.push_back(std::move(entry));
    }
  } catch (...) {
    return {};
  }
  return entries;
}

std::string SqliteGuiActivityStore::ShortId(std::string_view id, int n) {
  if (n < 1 || id.empty()) return {};
  std::string compact;
  for (const char c : id) {
    if (c != '-') compact.push_back(c);
  }
  if (compact.size() > static_cast<std::size_t>(n)) compact.resize(static_cast<std::size_t>(n));
  return compact;
}

}  // namespace kovra::gui
