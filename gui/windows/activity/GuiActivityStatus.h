#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/windows/activity/GuiActivityReadState.h"

namespace kovra::gui {

// A summary of a workspace's activity log for the activity window.
struct GuiActivityStatus {
  static inline const std::string kZeroHash = std::string(64, '0');

  std::string WorkspacePath;
  std::string ActivityFolderPath;
  std::string DatabasePath;
  std::string SettingsPath;
  bool IsRecordingEnabled = false;
  std::int64_t EntryCount = 0;
  std::int64_t DatabaseBytes = 0;
  std::string HeadId;
  std::string HeadHash = kZeroHash;
  std::string RetainedFromId;
  std::string RetainedFromPrevHash = kZeroHash;
  std::int64_t PrunedUntilUtcTicks = 0;
  GuiActivitySettings Settings;
  GuiActivityReadState State = GuiActivityReadState::Ready;
  std::optional<std::string> Message;

  bool HasPrunedPrefix() const;
};

// One logged run, newest first; `DisplayIndex` is its place in that order (0 the newest).
struct GuiActivityEntry {
  std::string Id;
  std::string ShortId;
  std::int64_t DisplayIndex = 0;
  std::int64_t StartedUtcTicks = 0;
  std::int64_t EndedUtcTicks = 0;
  std::int64_t DurationMs = 0;
  std::string CommandLine;
  std::string Result;
  std::int32_t ExitCode = 0;
  std::optional<std::string> ErrorMessage;
  std::string PrevHash;
  std::string EntryHash;

  bool IsSuccess() const;
  bool IsFailed() const;
  bool IsCanceled() const;
  bool operator==(const GuiActivityEntry&) const = default;
};

}  // namespace kovra::gui
