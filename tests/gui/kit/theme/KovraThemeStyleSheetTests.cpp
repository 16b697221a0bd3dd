#include "gui/kit/theme/KovraThemeStyleSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/shell/App.h"
#include "gui/support/Eventually.h"
#include "gui/support/PixelProbe.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::PixelProbe;

App& TheApp() { return *static_cast<App*>(QCoreApplication::instance()); }

QStringList parseWarnings;
void CollectParseWarnings(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains(QStringLiteral("Could not parse"))) parseWarnings << message;
}

class KovraThemeStyleSheetTest : public ::testing::Test {
 protected:
  // The program's own start: base style, icon, fonts and the saved (here: no, so dark) theme.
  void SetUp() override { TheApp().Initialize(); }
  void TearDown() override { AppThemeService::ApplyTheme(&TheApp(), AppThemeMode::Dark); }
};

TEST_F(KovraThemeStyleSheetTest, TheSheetOfEachThemeIsValidAndFullyResolved) {
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    const QString sheet = KovraThemeStyleSheet::Build(TheApp());
    EXPECT_FALSE(sheet.contains(u'@'));
    EXPECT_EQ(TheApp().styleSheet(), sheet);
    // Qt reports a sheet it cannot read only when a widget is styled with it.
    parseWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectParseWarnings);
    QLabel probe;
    probe.setStyleSheet(sheet);
    probe.ensurePolished();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(parseWarnings.isEmpty()) << parseWarnings.join(u'\n').toStdString();
  }
}

TEST_F(KovraThemeStyleSheetTest, AListsScrollBarThumbStandsOutFromItsTrackInEveryTheme) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QListWidget();
  for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("snapshot %1").arg(i));
  layout->addWidget(list);
  window.resize(240, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QScrollBar& bar = *list->verticalScrollBar();
  for (const AppThemeMode mode : {AppThemeMode::Light, AppThemeMode::Dark}) {
    SCOPED_TRACE(static_cast<int>(mode));
    AppThemeService::ApplyTheme(&TheApp(), mode);
    bar.setValue(0);
    const QImage image = PixelProbe::Grab(bar);
    // At the top the thumb holds the bar's first rows; the track shows near its end.
    const QColor thumb = image.pixelColor(image.width() / 2, 12);
    const QColor track = image.pixelColor(image.width() / 2, image.height() - 12);
    EXPECT_EQ(thumb, ThemeBrushes::Color("KovraBorderBrush"));
    const int distance = std::abs(thumb.red() - track.red()) + std::abs(thumb.green() - track.green()) +
                         std::abs(thumb.blue() - track.blue());
    EXPECT_GE(distance, 60) << thumb.name().toStdString() << " on " << track.name().toStdString();
  }
}

// One control of an open window and the brush the theme paints a point of it with.
struct Probe {
  const char* name;
  std::function<QPoint()> point;
  const char* brush;
};

TEST_F(KovraThemeStyleSheetTest, ASwitchRecoloursEveryStyledControlOfAnOpenWindow) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit();
  auto* combo = new QComboBox();
  combo->addItem(QStringLiteral("main"));
  auto* button = new QPushButton(QStringLiteral("Save"));
  auto* toggle = new QPushButton(QStringLiteral("Auto"));
  toggle->setCheckable(true);
  toggle->setChecked(true);
  auto* divider = new QFrame();
  divider->setFixedHeight(4);
  StyleClasses::Set(*divider, {QStringLiteral("KovraDivider")});
  auto* badge = new QFrame();
  badge->setFixedSize(80, 20);
  StyleClasses::Set(*badge, {QStringLiteral("HeaderMetaBadge")});
  auto* list = new QListWidget();
  list->addItems({QStringLiteral("one"), QStringLiteral("two")});
  list->setCurrentRow(0);
  StyleClasses::Set(*list, {QStringLiteral("KovraNormalList")});
  for (QWidget* widget : std::initializer_list<QWidget*>{edit, combo, button, toggle, divider,
                                                          badge, list}) {
    layout->addWidget(widget);
  }
  window.resize(300, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const auto inside = [&window](QWidget* widget, QPoint offset) {
    return [&window, widget, offset] { return widget->mapTo(&window, offset); };
  };
  const Probe probes[] = {
      {"window", [] { return QPoint(2, 2); }, "KovraBgBrush"},
      {"text field", inside(edit, QPoint(edit->width() - 12, edit->height() / 2)),
       "KovraSurfaceBrush"},
      {"combo box", inside(combo, QPoint(combo->width() / 2, combo->height() / 2)),
       "KovraSurfaceBrush"},
      {"combo box rim", inside(combo, QPoint(combo->width() / 2, 0)), "KovraBorderBrush"},
      {"button", inside(button, QPoint(button->width() - 8, button->height() / 2)),
       "KovraSurfaceBrush"},
      {"checked toggle", inside(toggle, QPoint(toggle->width() - 8, toggle->height() / 2)),
       "KovraAccentSoftBrush"},
      {"toggle rim", inside(toggle, QPoint(toggle->width() / 2, 0)), "KovraAccentBrush"},
      {"divider", inside(divider, QPoint(divider->width() / 2, 2)), "KovraBorderBrush"},
      {"badge", inside(badge, QPoint(40, 10)), "KovraHeaderBadgeBrush"},
      {"selected list row", inside(list->viewport(), QPoint(list->viewport()->width() - 4, 4)),
       "KovraAccentSoftBrush"},
  };
  for (const AppThemeMode mode : {AppThemeMode::Light, AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    const QImage image = PixelProbe::Grab(window);
    for (const Probe& probe : probes) {
      EXPECT_EQ(image.pixelColor(probe.point()), ThemeBrushes::Color(probe.brush))
          << probe.name << (mode == AppThemeMode::Light ? " (light)" : " (dark)");
    }
  }
}

TEST_F(KovraThemeStyleSheetTest, AFocusedTextFieldShowsTheControlAccentRim) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit();
  layout->addWidget(edit);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  edit->setFocus();
  ASSERT_TRUE(test::Eventually([edit] { return edit->hasFocus(); }));
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    EXPECT_EQ(PixelProbe::At(*edit, QPoint(edit->width() / 2, 0)),
              ThemeBrushes::Color("TextControlBorderBrushFocused"));
  }
}

TEST_F(KovraThemeStyleSheetTest, ClassesChangeTheLookWhileShown) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("MMMM IIII"));
  auto* tree = new QTreeWidget();
  tree->setHeaderHidden(true);
  // Without focus: the base style marks the focused row with a lighter overlay of its own.
  tree->setFocusPolicy(Qt::NoFocus);
  auto* item = new QTreeWidgetItem(tree, {QStringLiteral("notes.md")});
  tree->setCurrentItem(item);
  layout->addWidget(label);
  layout->addWidget(tree);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint row(tree->viewport()->width() / 2, tree->visualItemRect(item).center().y());

  EXPECT_EQ(label->font().family(), QStringLiteral("Geist"));
  StyleClasses::Add(*label, QStringLiteral("KovraMono"));
  StyleClasses::Add(*label, QStringLiteral("KovraDim"));
  EXPECT_EQ(StyleClasses::Of(*label), QStringList({"KovraMono", "KovraDim"}));
  EXPECT_EQ(label->font().family(), QStringLiteral("Geist Mono"));
  EXPECT_TRUE(PixelProbe::Contains(PixelProbe::Grab(*label), label->rect(),
                                   ThemeBrushes::Color("KovraTextDimBrush")));
  StyleClasses::Remove(*label, QStringLiteral("KovraMono"));
  EXPECT_EQ(label->font().family(), QStringLiteral("Geist"));

  const QColor plainSelection = PixelProbe::At(*tree->viewport(), row);
  StyleClasses::Add(*tree, QStringLiteral("KovraPrimary"));
  EXPECT_EQ(PixelProbe::At(*tree->viewport(), row), ThemeBrushes::Color("KovraAccentSoftBrush"));
  StyleClasses::Remove(*tree, QStringLiteral("KovraPrimary"));
  EXPECT_EQ(PixelProbe::At(*tree->viewport(), row), plainSelection);
}

TEST_F(KovraThemeStyleSheetTest, MenusShowTheHeaderActiveFaceWithoutARim) {
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    QMenu menu;
    menu.addAction(QStringLiteral("Open..."));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Clear Recent"))->setEnabled(false);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage image = PixelProbe::Grab(menu);
    // The rim is transparent, so the edge shows the face behind it.
    EXPECT_EQ(image.pixelColor(2, 2), ThemeBrushes::Color("MenuFlyoutPresenterBackground"));
    EXPECT_EQ(image.pixelColor(0, image.height() / 2),
              ThemeBrushes::Color("MenuFlyoutPresenterBackground"));
    EXPECT_TRUE(PixelProbe::Contains(image, image.rect(), ThemeBrushes::Color("KovraBorderSoftBrush"), 0));
    menu.close();
  }
}

TEST_F(KovraThemeStyleSheetTest, HeaderMenusAndRepairPanelsTakeTheirClassLooks) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* menuBar = new QMenuBar();
  StyleClasses::Set(*menuBar, {QStringLiteral("HeaderMenu")});
  menuBar->addMenu(QStringLiteral("File"));
  auto* panel = new QFrame();
  StyleClasses::Set(*panel, {QStringLiteral("RepairActionFlyoutPanel")});
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(new QLabel(QStringLiteral("Run")));
  auto* row = new QHBoxLayout();
  row->addWidget(panel);
  row->addStretch();
  layout->addWidget(menuBar);
  layout->addLayout(row);
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    // The bar is transparent: the window shows through beside its items.
    const QRect file = menuBar->actionGeometry(menuBar->actions().front());
    EXPECT_EQ(PixelProbe::At(window, menuBar->mapTo(&window, QPoint(file.right() + 12,
                                                                     file.center().y()))),
              ThemeBrushes::Color("KovraBgBrush"));
    // A panel with one short action is still 104 pixels wide, with a soft rim.
    EXPECT_EQ(panel->width(), 104);
    EXPECT_EQ(PixelProbe::At(*panel, QPoint(panel->width() / 2, 0)),
              ThemeBrushes::Color("KovraBorderSoftBrush"));
  }
}

TEST_F(KovraThemeStyleSheetTest, TheShellDialogsShowTheirFooterButtonsAndDetailsPane) {
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    SCOPED_TRACE(static_cast<int>(mode));
    AppThemeService::ApplyTheme(&TheApp(), mode);
    MessageWindow message;
    MessageWindowOptions options;
    options.Title = QStringLiteral("Title");
    options.Message = QStringLiteral("Message");
    options.Details = QStringLiteral("Details text");
    options.Buttons = MessageWindowButtons::YesNo;
    message.Open(options);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&message));
    auto* toggle = message.findChild<QToolButton*>(QStringLiteral("DetailsButton"));
    EXPECT_EQ(toggle->arrowType(), Qt::DownArrow);
    toggle->click();
    EXPECT_EQ(toggle->arrowType(), Qt::UpArrow);
    ProgressWindow progress;
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    auto* progressToggle = progress.findChild<QToolButton*>(QStringLiteral("DetailsButton"));
    EXPECT_EQ(progressToggle->arrowType(), Qt::DownArrow);
    progressToggle->click();
    EXPECT_EQ(progressToggle->arrowType(), Qt::UpArrow);

    // Footer buttons: the page colour with the border rim, not the base style's gradient.
    QList<QPushButton*> footer = message.findChildren<QPushButton*>();
    footer.push_back(progress.CancelButton());
    for (QPushButton* button : footer) {
      SCOPED_TRACE(button->text().toStdString());
      const QImage face = PixelProbe::Grab(*button);
      EXPECT_EQ(face.pixelColor(button->width() / 2, 3), ThemeBrushes::Color("KovraBgBrush"));
      EXPECT_EQ(face.pixelColor(button->width() / 2, button->height() - 4), ThemeBrushes::Color("KovraBgBrush"));
      EXPECT_EQ(face.pixelColor(button->width() / 2, 0), ThemeBrushes::Color("KovraBorderBrush"));
      EXPECT_TRUE(PixelProbe::Contains(face, face.rect(), ThemeBrushes::Color("KovraTextBrush"), 40));
    }
    // The details pane: the page colour inside the overlay rim.
    for (QWidget* window : {static_cast<QWidget*>(&message), static_cast<QWidget*>(&progress)}) {
      auto* frame = window->findChild<QFrame*>(QStringLiteral("DetailsFrame"));
      ASSERT_TRUE(frame->isVisible());
      const QImage pane = PixelProbe::Grab(*frame);
      EXPECT_TRUE(PixelProbe::Contains(pane, QRect(frame->width() / 2, 0, 1, 3),
                                       ThemeBrushes::Color("KovraOverlayPanelBorderBrush"), 0));
      EXPECT_EQ(pane.pixelColor(frame->width() / 2, frame->height() / 2), ThemeBrushes::Color("KovraBgBrush"));
    }
    progress.FinishAndClose();
  }
}

TEST_F(KovraThemeStyleSheetTest, TheComboArrowPicturesAreTheChevronInEachThemesFaintColour) {
  for (const auto& [palette, name] : {std::pair{&AppThemeService::DarkPalette(), "dark"},
                                      std::pair{&AppThemeService::LightPalette(), "light"}}) {
    QColor faint;
    for (const ThemeColor& entry : *palette) {
      if (entry.Key == "KovraTextFaintColor") faint = QColor(QString::fromStdString(entry.Value));
    }
    for (const int scale : {1, 2}) {
      const QString file = QStringLiteral(":/icons/chevron-down-%1%2.png")
                               .arg(QString::fromUtf8(name), scale == 2 ? "@2x" : "");
      const QImage stored(file);
      ASSERT_FALSE(stored.isNull()) << file.toStdString();
      // When the chevron or the palette changes, these pictures are drawn again from the icon.
      EXPECT_EQ(stored.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                IconGeometries::Render("IconChevronDown", 12 * scale, faint))
          << file.toStdString();
      // The spin boxes' up arrow is the same chevron turned over.
      const QImage up(QStringLiteral(":/icons/chevron-up-%1%2.png").arg(QString::fromUtf8(name), scale == 2 ? "@2x" : ""));
      EXPECT_EQ(up, stored.mirrored(false, true)) << file.toStdString();
    }
  }
}

TEST_F(KovraThemeStyleSheetTest, EveryWindowShowsTheProgramIconBackgroundTextAndFont) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("MMMM HHHH"));
  layout->addWidget(label);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_NE(dialog.windowIcon().pixmap(32).toImage().pixelColor(16, 2).alpha(), 0);
  EXPECT_EQ(label->font().family(), QStringLiteral("Geist"));
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    const QImage image = PixelProbe::Grab(dialog);
    EXPECT_EQ(image.pixelColor(1, 1), ThemeBrushes::Color("KovraBgBrush"));
    EXPECT_TRUE(PixelProbe::Contains(image, label->geometry(), ThemeBrushes::Color("KovraTextBrush")));
  }
}

}  // namespace
}  // namespace kovra::gui
