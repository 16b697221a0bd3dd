#include "gui/windows/activity/GuiActivitySettingsStore.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/LenientJson.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra::gui {

namespace {

GuiActivitySettingsUpdateResult Failed(const std::string& path, GuiActivityReadState state,
                                       std::string message) {
  return {path, std::move(message), state, false, GuiActivitySettings::CreateDefault()};
}

}  // namespace

GuiActivitySettingsLoadResult GuiActivitySettingsStore::Load(std::string_view workspace) const {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  GuiActivitySettingsLoadResult result;
  if (trimmed.empty()) {
    result.State = GuiActivityReadState::NoWorkspace;
    result.Message = "Workspace path is empty.";
    return result;
  }
  result.SettingsPath = paths_.GetActivitySettingsPath(trimmed);
  if (!FolderProbe::IsDirectory(KovraPaths::GetKovraRoot(trimmed))) {
    result.State = GuiActivityReadState::NoWorkspace;
    result.Message = "This folder is not a Kovra workspace.";
    return result;
  }
  try {
    const std::optional<std::string> text = SmallTextFile::TryReadAll(result.SettingsPath);
    if (!text) {
      if (DurableFiles::Exists(result.SettingsPath)) {
        result.State = GuiActivityReadState::ReadError;
        result.Message = "settings.json could not be read.";
      } else {
        result.State = GuiActivityReadState::NoData;
      }
      return result;
    }
    const std::optional<GuiActivitySettings> settings = GuiActivitySettings::TryParse(*text);
    if (!settings) {
      result.State = GuiActivityReadState::SettingsBroken;
      result.Message = "settings.json could not be parsed.";
      return result;
    }
    result.State = GuiActivityReadState::Ready;
    result.Settings = settings->Normalize();
  } catch (const InvalidDataError& error) {
    result.State = GuiActivityReadState::SettingsBroken;
    result.Message = error.what();
  } catch (const KovraError& error) {
    result.State = GuiActivityReadState::ReadError;
    result.Message = error.what();
  }
  return result;
}

GuiActivitySettingsUpdateResult GuiActivitySettingsStore::SetEnabled(std::string_view workspace,
                                                                     bool enabled) const {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (trimmed.empty()) {
    return Failed({}, GuiActivityReadState::NoWorkspace, "Workspace path is empty.");
  }
  const std::string path = paths_.GetActivitySettingsPath(trimmed);
  if (!FolderProbe::IsDirectory(std::string(trimmed))) {
    return Failed(path, GuiActivityReadState::NoWorkspace, "The working folder no longer exists.");
  }
  if (!FolderProbe::IsDirectory(KovraPaths::GetKovraRoot(trimmed))) {
    return Failed(path, GuiActivityReadState::NoWorkspace, "This folder is not a Kovra workspace.");
  }
  try {
    DurableFiles::EnsureDirectories(KovraPaths::GetActivityRoot(trimmed));
    const std::optional<std::string> existing = SmallTextFile::TryReadAll(path);
    if (!existing && DurableFiles::Exists(path)) {
      return Failed(path, GuiActivityReadState::ReadError, "settings.json could not be read.");
    }
    const std::string text = existing ? UpdateEnabledInExistingJson(*existing, enabled)
                                      : GuiActivitySettings::CreateTemplateJson(enabled);
    SmallTextFile::WriteAtomically(path, text);
  } catch (const InvalidDataError& error) {
    return Failed(path, GuiActivityReadState::SettingsBroken, error.what());
  } catch (const KovraError& error) {
    return Failed(path, GuiActivityReadState::ReadError, error.what());
  }
  const GuiActivitySettingsLoadResult reloaded = Load(trimmed);
  return {path, reloaded.Message, reloaded.State,
          reloaded.State == GuiActivityReadState::Ready ||
              reloaded.State == GuiActivityReadState::NoData,
          reloaded.Settings};
}

std::string GuiActivitySettingsStore::UpdateEnabledInExistingJson(std::string_view text,
                                                                  bool enabled) {
  if (AsciiText::IsBlank(text)) throw InvalidDataError("settings.json could not be parsed.");
  std::optional<LenientJson::Json> root = LenientJson::Parse(text);
  if (!root) throw InvalidDataError("settings.json could not be parsed.");
  if (!root->is_object()) throw InvalidDataError("settings.json root must be an object.");
  // The reader keeps one member per name, at the first one's place: setting it there keeps the
  // order, and a missing switch lands last.
  (*root)["enabled"] = enabled;
  return root->dump(2, ' ', true) + "\n";
}

}  // namespace kovra::gui
