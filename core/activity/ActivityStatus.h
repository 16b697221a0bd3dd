#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/activity/ActivitySettings.h"

namespace kovra {

// The status of one workspace's activity log. An immutable value; members compare in declaration
// order, and `Settings` by identity (the same settings object), not by its contents.
struct ActivityStatus {
  std::string WorkspaceRoot;
  std::string DatabasePath;
  std::string SettingsPath;
  bool Enabled = false;
  std::int64_t Entries = 0;
  std::string HeadId;                // empty when nothing was appended
  std::string HeadHash;              // the zero hash when nothing was appended
  std::string RetainedFromId;        // oldest entry kept by the last prune that deleted entries
  std::string RetainedFromPrevHash;  // that entry's prev_hash
  std::int64_t PrunedUntilUtcTicks = 0;
  std::int64_t DatabaseBytes = 0;    // database file plus its -wal and -shm files
  std::shared_ptr<const ActivitySettings> Settings;

  // Whether the log has lost its beginning to a prune.
  bool HasPrunedPrefix() const;
  std::string ToString() const;

  bool operator==(const ActivityStatus&) const = default;
};

}  // namespace kovra
