// The side rail of each window that has one, before and after a command started from one of its
// buttons: every icon stays where it was, centred in the closed pane, also in a larger window.
#include <QPushButton>
#include <QTest>

#include "gui/kit/controls/SideNavigation.h"
#include "gui/shell/App.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/theme/ThemeBrushes.h"
#include "gui/read/repository/SqliteGuiRepairStore.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/shell/composition/ServiceFactory.h"
#include "gui/windows/activity/ActivityWindow.h"
#include "gui/windows/mainview/MainViewFixture.h"
#include "gui/windows/repair/RepairWindow.h"
#include "gui/support/Eventually.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/PixelProbe.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

// Where the rail draws each button's icon, in the coordinates of the window: the box of the
// pixels that stand out from the pane's background within the button's band of the pane, left of
// `paneWidth` (a divider line may follow). The pointer is moved off the window first, so that no
// button shows its hover face.
std::vector<QRect> IconBoxes(QWidget& window, gui::SideNavigation& rail, int paneWidth) {
  QTest::mouseMove(&window, QPoint(window.width() - 2, window.height() - 2));
  const QImage image = PixelProbe::Grab(rail);
  const QColor background = gui::ThemeBrushes::Color("KovraBgBrush");
  const auto isInk = [&](int x, int y) {
    const QColor pixel = image.pixelColor(x, y);
    return std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
               std::abs(pixel.blue() - background.blue()) > 60;
  };
  std::vector<QRect> boxes;
  for (gui::VectorIconButton* button : rail.Buttons()) {
    const QRect band(0, button->mapTo(&rail, QPoint()).y(), rail.width(), button->height());
    QRect box;
    for (int y = std::max(0, band.top()); y <= std::min(image.height() - 1, band.bottom()); ++y) {
      for (int x = 0; x < std::min(paneWidth, image.width()); ++x) {
        if (isInk(x, y)) box |= QRect(x, y, 1, 1);
      }
    }
    boxes.push_back(box.translated(rail.mapTo(&window, QPoint())));
  }
  return boxes;
}

class SideNavigationRunTest : public MainViewFixture {
 protected:
  SideNavigationRunTest() {
    workspace_.Write("a.txt", std::string(5000, 'a'));
    workspace_.Run({"save", "-m", "one"});
    workspace_.Run({"repair", "prepare", "--space", "main", "@0"});
  }
  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }

  KovraWorkspace workspace_;
  FakeKovra kovra_;
  DialogDriver driver_;
};

TEST_F(SideNavigationRunTest, EveryRailIconStaysCentredInItsPaneAfterARunFromTheRail) {
  // The program's look: the icons are drawn in the theme's colours.
  static_cast<gui::App*>(QCoreApplication::instance())->Initialize();
  Show();
  Open(Workspace(), 1);
  auto activity = std::make_unique<gui::ActivityWindow>(window_.get());
  activity->SetContext(gui::GuiCompositionRoot::CreateActivityWindowComposition(), Workspace());
  gui::SqliteGuiRepairStore repairStore(gui::ServiceFactory::Paths());
  gui::WorkspaceRepairAction repairAction(*base_->Services.Commands);
  auto repair = std::make_unique<gui::RepairWindow>(window_.get());
  repair->SetContext(&repairStore, &repairAction, Workspace(), "main");

  struct Case {
    const char* name;
    QWidget* window;
    const char* button;
    std::function<bool()> idle;
  };
  const std::vector<Case> cases = {
      {"main window", window_.get(), "NavVerifyButton", [this] { return !view_->IsCommandRunning(); }},
      {"activity", activity.get(), "VerifyButton",
       [&] { return activity->findChild<QPushButton*>("VerifyButton")->isEnabled(); }},
      {"repair", repair.get(), "VerifyRepairButton", [&] { return !repair->IsBusy(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.window->show();
    c.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
    auto* rail = c.window->findChild<gui::SideNavigation*>();
    ASSERT_NE(rail, nullptr);
    ASSERT_FALSE(rail->IsOpen());
    auto* button = c.window->findChild<QPushButton*>(c.button);
    ASSERT_TRUE(test::Eventually([&] { return button->isEnabled(); }));
    // The pane's right edge is its divider line.
    const int paneWidth = rail->width() - 1;
    const std::vector<QRect> before = IconBoxes(*c.window, *rail, paneWidth);
    for (const QRect& box : before) {
      ASSERT_FALSE(box.isEmpty());
      // Centred in the closed pane (the divider line on its right edge aside), never cut.
      const int centre = 2 * (box.left() - rail->mapTo(c.window, QPoint()).x()) + box.width();
      EXPECT_NEAR(centre, paneWidth, 2) << box.left();
    }

    const int runs = kovra_.Runs();
    driver_.Messages.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::Eventually([&] { return kovra_.Runs() > runs && c.idle(); }));
    ASSERT_FALSE(driver_.Messages.empty());
    EXPECT_EQ(IconBoxes(*c.window, *rail, paneWidth), before);

    // A larger window moves no icon sideways either.
    const QSize size = c.window->size();
    c.window->resize(size + QSize(600, 300));
    QCoreApplication::processEvents();
    const std::vector<QRect> larger = IconBoxes(*c.window, *rail, paneWidth);
    ASSERT_EQ(larger.size(), before.size());
    for (std::size_t i = 0; i < larger.size(); ++i) {
      EXPECT_EQ(larger[i].left(), before[i].left());
      EXPECT_EQ(larger[i].width(), before[i].width());
    }
    c.window->resize(size);
    c.window->hide();
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
