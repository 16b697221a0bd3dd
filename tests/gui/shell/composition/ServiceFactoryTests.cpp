#include "gui/shell/composition/ServiceFactory.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(ServiceFactoryTest, EveryReadGivesTheSameSharedObject) {
  EXPECT_EQ(&ServiceFactory::State(), &ServiceFactory::State());
  EXPECT_EQ(&ServiceFactory::Paths(), &ServiceFactory::Paths());
  EXPECT_EQ(&ServiceFactory::AutosaveSettings(), &ServiceFactory::AutosaveSettings());
  EXPECT_EQ(&ServiceFactory::AutosaveLog(), &ServiceFactory::AutosaveLog());
  EXPECT_EQ(&ServiceFactory::ManifestStore(), &ServiceFactory::ManifestStore());
  EXPECT_EQ(&ServiceFactory::RepairStore(), &ServiceFactory::RepairStore());
  EXPECT_EQ(&ServiceFactory::ActivitySettingsStore(), &ServiceFactory::ActivitySettingsStore());
  EXPECT_EQ(&ServiceFactory::ActivityStore(), &ServiceFactory::ActivityStore());
  // One state for every window: a change made through one read is heard through another.
  QSignalSpy changed(&ServiceFactory::State(), &AppStateService::Changed);
  ServiceFactory::State().SetWorkspacePath(QStringLiteral("/shared"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(ServiceFactory::State().WorkspacePath(), QStringLiteral("/shared"));
}

}  // namespace
}  // namespace kovra::gui
