/*
 * Each accessor keeps its object behind a function-local static pointer: the first call builds it,
 * later calls only dereference it. The settings service and the four stores take Paths() in their
 * constructors, so asking for one of them first creates the path service on the way and callers
 * need no start-up order.
 */
#include "gui/shell/composition/ServiceFactory.h"

namespace kovra::gui {

// Leaked on purpose: Qt objects must not be destroyed after the application object, which
// static destruction would do.
AppStateService& ServiceFactory::State() {
  static AppStateService* const state = new AppStateService();
  return *state;
}

KovraGuiPathService& ServiceFactory::Paths() {
  static KovraGuiPathService* const paths = new KovraGuiPathService();
  return *paths;
}

AutosaveGuiSettingsService& ServiceFactory::AutosaveSettings() {
  // Should the constructor throw, the static stays uninitialised and the next call tries again, as
  // in the other accessors.
  static AutosaveGuiSettingsService* const settings = new AutosaveGuiSettingsService(Paths());
  return *settings;
}

AutosaveLogService& ServiceFactory::AutosaveLog() {
  static AutosaveLogService* const log = new AutosaveLogService();
  return *log;
}

SqliteGuiManifestStore& ServiceFactory::ManifestStore() {
  static SqliteGuiManifestStore* const store = new SqliteGuiManifestStore(Paths());
  return *store;
}

SqliteGuiRepairStore& ServiceFactory::RepairStore() {
  static SqliteGuiRepairStore* const store = new SqliteGuiRepairStore(Paths());
  return *store;
}

GuiActivitySettingsStore& ServiceFactory::ActivitySettingsStore() {
  static GuiActivitySettingsStore* const store = new GuiActivitySettingsStore(Paths());
  return *store;
}

SqliteGuiActivityStore& ServiceFactory::ActivityStore() {
  static SqliteGuiActivityStore* const store = new SqliteGuiActivityStore(Paths());
  return *store;
}

}  // namespace kovra::gui
