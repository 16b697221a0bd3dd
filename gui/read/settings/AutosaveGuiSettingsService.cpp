#include "gui/read/settings/AutosaveGuiSettingsService.h"

#include <sys/stat.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "core/common/AsciiText.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra::gui {

namespace {

std::string KovraFolder(std::string_view workspace) { return std::string(workspace) + "/.kovra"; }
std::string SettingsPath(std::string_view workspace) {
  return KovraFolder(workspace) + "/autosave_setting.json";
}
std::string LegacySettingsPath(std::string_view workspace) {
  return KovraFolder(workspace) + "/gui.json";
}

// The former name moves to the new one unless a file of the new name is already there; a move
// that fails leaves the old file to be read under its old name.
void TryMigrateLegacySettingsPath(std::string_view workspace) {
  try {
    if (DurableFiles::Exists(SettingsPath(workspace))) return;
    if (!DurableFiles::Exists(LegacySettingsPath(workspace))) return;
    DurableFiles::RenameNoReplace(LegacySettingsPath(workspace), SettingsPath(workspace));
  } catch (...) {
  }
}

std::string ResolveSettingsPath(std::string_view workspace) {
  if (DurableFiles::Exists(SettingsPath(workspace))) return SettingsPath(workspace);
  if (DurableFiles::Exists(LegacySettingsPath(workspace))) return LegacySettingsPath(workspace);
  return {};
}

void TakeBool(const nlohmann::json& object, const char* name, bool& target) {
  const auto it = object.find(name);
  if (it != object.end() && it->is_boolean()) target = it->get<bool>();
}

AutosaveGuiSettings Parse(const std::string& text) {
  AutosaveGuiSettings settings;
  const auto root = nlohmann::json::parse(text);
  if (!root.is_object()) return settings;
  const auto autosave = root.find("autosave");
  if (autosave == root.end() || !autosave->is_object()) return settings;
  TakeBool(*autosave, "enabled", settings.Enabled);
  TakeBool(*autosave, "autoNoteEnabled", settings.AutoNoteEnabled);
  // Only a plain integer counts: 5.0, 1e1 and "5" keep the default, as does a value past 32 bits.
  if (const auto it = autosave->find("intervalMinutes");
      it != autosave->end() && it->is_number_integer()) {
    const bool fits = it->is_number_unsigned()
                          ? it->get<std::uint64_t>() <=
                                static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                          : it->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                it->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (fits) {
      settings.IntervalMinutes = AutosaveGuiSettings::NormalizeIntervalMinutes(
          static_cast<std::int32_t>(it->get<std::int64_t>()));
    }
  }
  if (const auto it = autosave->find("scanMode"); it != autosave->end() && it->is_string()) {
    settings.ScanMode = AutosaveGuiSettings::NormalizeScanMode(it->get<std::string>());
  }
  if (const auto it = autosave->find("detail"); it != autosave->end() && it->is_string()) {
    settings.Detail = AutosaveGuiSettings::NormalizeDetail(it->get<std::string>());
  }
  return settings;
}

}  // namespace

AutosaveGuiSettingsService::AutosaveGuiSettingsService(const KovraGuiPathService& paths)
    : paths_(paths) {}

AutosaveGuiSettings AutosaveGuiSettingsService::Load(std::string_view workspace) const {
  const std::string_view root = AsciiText::Trim(workspace);
  if (!WorkspaceLooksInitialized(root)) return {};
  try {
    TryMigrateLegacySettingsPath(root);
    const std::string path = ResolveSettingsPath(root);
    if (path.empty()) return {};
    const auto text = SmallTextFile::TryReadAll(path);
    return text ? Parse(*text) : AutosaveGuiSettings{};
  } catch (...) {
    // Preferences that cannot be read are not worth an error: the panel starts from defaults.
    return {};
  }
}

void AutosaveGuiSettingsService::Save(std::string_view workspace,
                                      const AutosaveGuiSettings* settings) const {
  const std::string_view root = AsciiText::Trim(workspace);
  if (!WorkspaceLooksInitialized(root)) return;
  DurableFiles::EnsureDirectories(KovraFolder(root));
  // One rename replaces the old file: it is never deleted first, so a failure leaves the old
  // preferences rather than none.
  SmallTextFile::WriteAtomically(SettingsPath(root),
                                 Serialize(settings ? *settings : AutosaveGuiSettings{}));
  DurableFiles::RemoveQuietly(LegacySettingsPath(root));
}

std::string AutosaveGuiSettingsService::Serialize(const AutosaveGuiSettings& settings) {
  const AutosaveGuiSettings normalized = settings.CloneNormalized();
  nlohmann::ordered_json autosave;
  autosave["enabled"] = normalized.Enabled;
  autosave["intervalMinutes"] = normalized.IntervalMinutes;
  autosave["autoNoteEnabled"] = normalized.AutoNoteEnabled;
  autosave["scanMode"] = normalized.ScanMode;
  autosave["detail"] = normalized.Detail;
  nlohmann::ordered_json root;
  root["autosave"] = std::move(autosave);
  return root.dump(2);
}

bool AutosaveGuiSettingsService::WorkspaceLooksInitialized(std::string_view workspace) {
  if (AsciiText::IsBlank(workspace)) return false;
  struct stat info{};
  return ::stat(KovraFolder(AsciiText::Trim(workspace)).c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace kovra::gui
