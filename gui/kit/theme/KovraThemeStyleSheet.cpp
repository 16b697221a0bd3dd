/*
 * Turns one style sheet template into Qt style sheet text for the colours the application
 * currently holds, and installs it. Build walks the template from left to right, copies the plain
 * text and swaps each placeholder for a colour, a font family or the theme word, so the colours
 * and the mode must be on the application object before it runs. Apply hands the finished text to
 * Qt. ContentBrush separately names the brush for a button's content by hover and press state; its
 * choices match the sheet's colour rules for the classes it tests, so the two have to change
 * together.
 */
#include "gui/kit/theme/KovraThemeStyleSheet.h"

#include <QApplication>
#include <QRegularExpression>

#include "core/common/KovraErrors.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// "@Brush@" stands for a brush's colour, "@Brush*0.9@" for it at that opacity; "@Font.Ui@" and
// "@Font.Mono@" for the two font families, "@Theme@" for "dark" or "light". Later rules and rules that test a class or a state win
// over earlier rules and rules that test kinds only.
constexpr const char* kSheet = R"(
QMainWindow, QDialog {
  background-color: @KovraBgBrush@;
  color: @KovraTextBrush@;
}
QFrame[class~="KovraDivider"] { background-color: @KovraBorderBrush@; border: none; }
QFrame[class~="KovraHeaderLine"] { border: none; border-bottom: 1px solid @KovraBorderBrush@; }
QLabel[class~="KovraDim"] { color: @KovraTextDimBrush@; }
QLabel[class~="KovraFaint"] { color: @KovraTextFaintBrush@; }
QLabel[class~="HeaderMeta"] { color: @KovraTextDimBrush*0.9@; font-weight: 400; }
QFrame[class~="HeaderMetaBadge"] {
  background-color: @KovraHeaderBadgeBrush@;
  border: 1px solid @KovraHeaderBadgeBorderBrush@;
  border-radius: 9px;
  padding: 2px 9px;
}
QLabel[class~="HeaderMetaBadgeText"] {
  font-family: "@Font.Ui@"; color: @KovraTextFaintBrush@; font-size: 10px; font-weight: 400;
  background: transparent; border: none; padding: 0;
}
QLabel[class~="HeaderMetaPath"] {
  font-family: "@Font.Mono@"; color: @KovraTextDimBrush*0.95@; font-weight: 400;
}

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox {
  background-color: @KovraSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  color: @KovraTextBrush@;
  border-radius: 6px;
  padding: 6px 10px;
  selection-background-color: @TextControlSelectionHighlightColor@;
  selection-color: @KovraTextBrush@;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus {
  border-color: @TextControlBorderBrushFocused@;
}
QAbstractSpinBox { padding-right: 22px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
  subcontrol-origin: border;
  width: 20px;
  background-color: transparent;
  border: none;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover {
  background-color: @KovraHeaderHoverBrush@;
}
QAbstractSpinBox::up-arrow { image: url(:/icons/chevron-up-@Theme@.png); width: 10px; height: 10px; }
QAbstractSpinBox::down-arrow { image: url(:/icons/chevron-down-@Theme@.png); width: 10px; height: 10px; }

QComboBox, QComboBox:hover, QComboBox:pressed, QComboBox:focus, QComboBox:on {
  background-color: @KovraSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  color: @KovraTextBrush@;
  border-radius: 6px;
  padding: 6px 10px;
}
QComboBox::drop-down { background-color: transparent; border: none; width: 26px; }
QComboBox::down-arrow {
  image: url(:/icons/chevron-down-@Theme@.png);
  width: 12px;
  height: 12px;
}
QComboBoxPrivateContainer {
  background-color: @KovraHeaderActiveBrush@;
  border: none;
  border-radius: 0;
}
QComboBox QAbstractItemView {
  background-color: @KovraHeaderActiveBrush@;
  border: none;
  border-radius: 0;
  outline: none;
  color: @KovraTextFaintBrush@;
  selection-background-color: @KovraMenuHoverBrush@;
  selection-color: @KovraTextBrush@;
}
QComboBox QAbstractItemView::item {
  background-color: transparent;
  color: @KovraTextFaintBrush@;
  padding: 8px 10px;
  border: none;
}
QComboBox QAbstractItemView::item:hover, QComboBox QAbstractItemView::item:selected,
QComboBox QAbstractItemView::item:selected:hover {
  background-color: @KovraMenuHoverBrush@;
  color: @KovraTextBrush@;
}

.QPushButton {
  background-color: @KovraSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  color: @KovraTextBrush@;
  border-radius: 6px;
  padding: 6px 10px;
}
.QPushButton[checkable="false"]:hover { background-color: @KovraSurface2Brush@; }
.QPushButton:checked {
  background-color: @KovraAccentSoftBrush@;
  border-color: @KovraAccentBrush@;
}

QLabel#MessageText { color: @KovraTextFaintBrush*0.95@; }
QToolButton#DetailsButton {
  background-color: transparent;
  border: none;
  color: @KovraTextFaintBrush@;
  padding: 2px 4px;
}
QFrame#DetailsFrame {
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraOverlayPanelBorderBrush@;
  border-radius: 8px;
  margin: 0 4px;
}
QFrame#DetailsFrame QPlainTextEdit {
  background-color: @KovraBgBrush@;
  border: none;
  padding: 0;
  color: @KovraTextFaintBrush@;
  selection-background-color: @KovraSideNavHoverBrush@;
  selection-color: @KovraTextFaintBrush@;
}

QPushButton[class~="HeaderChromeButton"], QToolButton[class~="HeaderChromeButton"] {
  background-color: transparent;
  border: none;
  color: @KovraTextFaintBrush@;
  border-radius: 8px;
  padding: 0;
}
QPushButton[class~="HeaderChromeButton"]:hover, QToolButton[class~="HeaderChromeButton"]:hover {
  background-color: @KovraHeaderHoverBrush@;
  color: @KovraTextBrush@;
}
QPushButton[class~="HeaderChromeButton"]:pressed,
QToolButton[class~="HeaderChromeButton"]:pressed {
  background-color: @KovraHeaderActiveBrush@;
  color: @KovraTextBrush@;
}

QMenuBar[class~="HeaderMenu"] { background-color: transparent; border: none; }
QMenuBar[class~="HeaderMenu"]::item {
  background-color: transparent;
  color: @KovraTextFaintBrush@;
  padding: 6px 10px;
  margin: 0 6px 0 0;
  border-radius: 8px;
}
QMenuBar[class~="HeaderMenu"]::item:selected {
  background-color: @KovraHeaderHoverBrush@;
  color: @KovraTextBrush@;
}
QMenuBar[class~="HeaderMenu"]::item:pressed {
  background-color: @KovraHeaderActiveBrush@;
  color: @KovraTextBrush@;
}
QMenu {
  background-color: @MenuFlyoutPresenterBackground@;
  border: 1px solid @MenuFlyoutPresenterBorderBrush@;
  border-radius: 0;
  padding: 4px;
}
QMenu::item {
  background-color: @MenuFlyoutItemBackground@;
  color: @MenuFlyoutItemForeground@;
  padding: 6px 24px 6px 12px;
  border-radius: 8px;
}
QMenu::item:selected {
  background-color: @MenuFlyoutItemBackgroundPointerOver@;
  color: @MenuFlyoutItemForegroundPointerOver@;
}
QMenu::item:pressed {
  background-color: @MenuFlyoutItemBackgroundPressed@;
  color: @MenuFlyoutItemForegroundPressed@;
}
QMenu::item:disabled {
  background-color: @MenuFlyoutItemBackgroundDisabled@;
  color: @MenuFlyoutItemForegroundDisabled@;
}
QMenu::separator { height: 1px; background-color: @KovraBorderSoftBrush@; margin: 4px 6px; }

QTabWidget::pane { border: none; }
QTabBar::tab {
  font-size: 15px;
  font-weight: 400;
  padding: 6px 10px;
  color: @KovraTextDimBrush@;
  background-color: transparent;
  border: none;
  border-bottom: 2px solid transparent;
}
QTabBar::tab:selected { color: @KovraTextBrush@; border-bottom-color: @KovraAccentBrush@; }

QToolTip {
  background-color: @KovraHeaderActiveBrush@;
  border: 1px solid @KovraBorderBrush@;
  color: @KovraTextFaintBrush@;
  padding: 6px 10px;
  border-radius: 6px;
}

QListView {
  background-color: @KovraSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  color: @KovraTextBrush@;
}
QListView::item { background-color: transparent; color: @KovraTextBrush@; }
QListView::item:selected { background-color: @KovraSurface2Brush@; color: @KovraTextBrush@; }
QListView[class~="KovraNormalList"]::item:selected { background-color: @KovraAccentSoftBrush@; }

QSplitter > QFrame .QPushButton {
  background-color: transparent;
  border: 1px solid @KovraBorderSoftBrush@;
}
QSplitter > QFrame .QPushButton:hover { background-color: @KovraSurface2Brush@; }

QTreeView {
  background-color: @KovraSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  color: @KovraTextBrush@;
}
QTreeView[class~="KovraPrimary"] {
  selection-background-color: @KovraAccentSoftBrush@;
  selection-color: @KovraTextBrush@;
}
QTreeView[class~="KovraPrimary"]::item { background-color: transparent; color: @KovraTextBrush@; }
QTreeView[class~="KovraPrimary"]::item:selected {
  background-color: @KovraAccentSoftBrush@;
  color: @KovraTextBrush@;
}

QPushButton[class~="SideNavButton"] {
  background-color: transparent;
  border: none;
  color: @KovraTextFaintBrush@;
  border-radius: 8px;
  min-height: 20px;
  max-height: 20px;
  padding: 6px 8px;
  text-align: left;
}
QPushButton[class~="SideNavButton"]:hover {
  background-color: @KovraSideNavHoverBrush@;
  color: @KovraSideNavHoverForegroundBrush@;
}
QPushButton[class~="SideNavButton"]:pressed { color: @KovraSideNavHoverForegroundBrush@; }
QPushButton[class~="SideNavButton"][class~="SideNavDangerButton"]:hover,
QPushButton[class~="SideNavButton"][class~="SideNavDangerButton"]:pressed {
  background-color: @KovraSideNavDangerHoverBrush@;
  color: @KovraSideNavDangerHoverForegroundBrush@;
}

QFrame[class~="RepairActionFlyoutHost"] {
  background-color: transparent;
  border: none;
  padding: 0;
  border-radius: 0;
}
QFrame[class~="RepairActionFlyoutPanel"] {
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraBorderSoftBrush@;
  border-radius: 7px;
  padding: 3px;
  min-width: 96px;
}
QPushButton[class~="RepairActionFlyoutButton"] {
  font-family: "@Font.Ui@";
  font-size: 12px;
  font-weight: 400;
  background-color: transparent;
  border: none;
  border-radius: 6px;
  padding: 6px 9px;
  color: @KovraTextDimBrush@;
  text-align: left;
}
QPushButton[class~="RepairActionFlyoutButton"]:hover {
  background-color: @KovraSideNavHoverBrush@;
  color: @KovraSideNavHoverForegroundBrush@;
}
QPushButton[class~="RepairActionFlyoutButton"]:pressed {
  background-color: @KovraHeaderActiveBrush@;
  color: @KovraSideNavHoverForegroundBrush@;
}
QPushButton[class~="RepairActionFlyoutButton"][class~="RepairActionFlyoutDangerButton"]:hover {
  background-color: @KovraSideNavDangerHoverBrush@;
  color: @KovraSideNavDangerHoverForegroundBrush@;
}
QLabel[class~="RepairActionChevron"] {
  color: @KovraTextFaintBrush@;
  font-size: 13px;
  font-weight: 600;
}

QFrame[class~="GcWarningBanner"] { background-color: @KovraWarningBannerBrush@; border: none; }
QFrame[class~="GcWarningRule"] { background-color: @KovraWarningBorderBrush@; border: none; }
QFrame[class~="GcFooterRule"] { background-color: @KovraBorderSoftBrush@; border: none; }
QLabel[class~="GcWarningText"] { color: @KovraWarningTextBrush@; font-size: 13px; }
QLabel[class~="GcTitle"] { color: @KovraTextBrush@; font-size: 16px; font-weight: 600; }
QLabel[class~="GcBody"] { color: @KovraTextFaintBrush@; font-size: 12px; }
QPushButton[class~="GcWindowFooterButton"], QPushButton[class~="MessageWindowFooterButton"],
QPushButton[class~="ProgressWindowFooterButton"] {
  font-family: "@Font.Ui@";
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraBorderBrush@;
  border-radius: 6px;
  padding: 6px 10px;
  color: @KovraTextFaintBrush@;
}
QPushButton[class~="MessageWindowFooterButton"], QPushButton[class~="ProgressWindowFooterButton"] {
  color: @KovraTextBrush@;
}
QPushButton[class~="ProgressWindowFooterButton"]:disabled { color: @KovraTextFaintBrush@; }
QPushButton[class~="GcWindowFooterButton"]:hover, QPushButton[class~="MessageWindowFooterButton"]:hover,
QPushButton[class~="ProgressWindowFooterButton"]:hover {
  background-color: @KovraSideNavHoverBrush@;
  color: @KovraTextBrush@;
}
QLabel[class~="RepairLabel"] { color: @KovraTextFaintBrush@; font-size: 12px; font-weight: 600; }
QLabel[class~="RepairInspectorSectionTitle"] {
  color: @KovraSideNavHoverForegroundBrush@; font-size: 13px; font-weight: 600;
}
QLabel[class~="RepairInspectorLabel"] { color: @KovraTextFaintBrush@; font-size: 13px; }
QLabel[class~="RepairInspectorValue"] { color: @KovraTextDimBrush@; font-size: 13px; font-weight: 400; }
QLabel[class~="RepairInspectorMonoValue"] {
  font-family: "@Font.Mono@"; color: @KovraTextDimBrush@; font-size: 12px; font-weight: 400;
}
QFrame[class~="RepairInspectorRow"] { border: none; border-bottom: 1px solid @KovraBorderSoftBrush@; }
QPushButton[class~="RepairIconButton"] {
  background-color: @KovraSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  border-radius: 6px;
  padding: 0;
  color: @KovraTextFaintBrush@;
  font-size: 16px;
}
QPushButton[class~="RepairIconButton"]:hover { background-color: @KovraHeaderHoverBrush@; color: @KovraTextBrush@; }
QPushButton[class~="RepairIconButton"]:pressed { background-color: @KovraHeaderActiveBrush@; color: @KovraTextBrush@; }
QListView[class~="RepairSetCardList"] { background-color: transparent; border: none; outline: none; }
QListView[class~="RepairSetCardList"]::item,
QListView[class~="RepairSetCardList"]::item:selected,
QListView[class~="RepairSetCardList"]::item:hover {
  background-color: transparent;
}
QFrame[class~="FuseSettingsPanel"] {
  background-color: @KovraSurfaceBrush@;
  border: none;
  border-top: 1px solid @KovraBorderBrush@;
}
QFrame[class~="FuseSettingsPanel"] QComboBox { font-family: "@Font.Ui@"; font-size: 11px; }
QLabel[class~="FuseSettingsTitle"] { font-size: 16px; font-weight: 600; color: @KovraTextBrush@; }
QLabel[class~="FuseErrorText"] { font-size: 10px; color: #FF6347; }
QLabel[class~="FuseSmallText"] { font-size: 10px; }
QLabel[class~="FusePlus"] { font-size: 16px; color: @KovraTextDimBrush@; }
QFrame[class~="FuseSettingsRule"] { background-color: @KovraBorderBrush*0.5@; border: none; }
QFrame[class~="FuseCardRule"] { background-color: @KovraBorderSoftBrush*0.85@; border: none; }
QFrame[class~="FuseSelectionCard"] {
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraBorderSoftBrush@;
  border-radius: 8px;
}
QFrame[class~="FuseSelectionCard"][class~="FusePriorityCard"] { border-color: @KovraSideNavHoverForegroundBrush@; }
QLabel[class~="FuseCardHeader"] { color: @KovraSideNavHoverForegroundBrush@; font-size: 11px; font-weight: 600; }
QLabel[class~="FuseCardHeader"][class~="FuseSecondaryHeader"] { color: @KovraAccentBrush@; }
QLabel[class~="FuseCardHint"] { color: @KovraSideNavHoverForegroundBrush*0.75@; font-size: 11px; }
QLabel[class~="FuseCardMeta"] { color: @KovraTextDimBrush@; font-size: 11px; }
QLabel[class~="FuseCardDate"] { color: @KovraTextBrush@; font-size: 13px; font-weight: 600; }
QLabel[class~="FuseCardDate"][class~="FuseCardDateUnset"] { color: @KovraTextBrush*0.45@; }
QLabel[class~="FuseCardId"] {
  font-family: "@Font.Mono@"; color: @KovraTextDimBrush*0.85@; font-size: 10px;
}
QFrame[class~="FuseMillisBadge"] {
  background-color: @KovraHeaderBadgeBrush@;
  border: 1px solid @KovraHeaderBadgeBorderBrush@;
  border-radius: 8px;
  padding: 1px 8px;
}
QLabel[class~="FuseMillisText"] { color: @KovraSideNavHoverForegroundBrush@; font-size: 10px; font-weight: 600; }
QPushButton[class~="FuseFooterButton"] {
  font-family: "@Font.Ui@";
  font-size: 12px;
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraBorderBrush@;
  border-radius: 6px;
  padding: 6px 10px;
  color: @KovraTextFaintBrush@;
}
QPushButton[class~="FuseFooterButton"][class~="FuseSettingsFooterButton"] { background-color: @KovraSurfaceBrush@; }
QPushButton[class~="FuseFooterButton"]:hover,
QPushButton[class~="FuseFooterButton"][class~="FuseSettingsFooterButton"]:hover {
  background-color: @KovraSideNavHoverBrush@;
  color: @KovraTextBrush@;
}

QLabel[class~="KovraMono"], QLineEdit[class~="KovraMono"], QTextEdit[class~="KovraMono"],
QPlainTextEdit[class~="KovraMono"] {
  font-family: "@Font.Mono@";
}
QLabel[class~="KovraToolTipText"] { color: @KovraTextFaintBrush@; }

QPushButton[class~="HeaderMetaBadgeButton"] {
  font-family: "@Font.Ui@";
  font-size: 10px;
  background-color: @KovraHeaderBadgeBrush@;
  border: 1px solid @KovraHeaderBadgeBorderBrush@;
  border-radius: 9px;
  padding: 2px 9px;
  color: @KovraTextFaintBrush@;
}
QPushButton[class~="HeaderMetaBadgeButton"]:hover {
  background-color: @KovraHeaderHoverBrush@;
  color: @KovraTextBrush@;
}
QFrame[class~="SideNavPane"] { background-color: @KovraBgBrush@; border: none; border-right: 1px solid @KovraBorderBrush@; }
QFrame[class~="SideNavRule"] { background-color: transparent; border: none; border-top: 1px solid @KovraBorderSoftBrush@; }
QScrollArea[class~="SideNavScroll"], QScrollArea[class~="SideNavScroll"] > QWidget > QWidget {
  background-color: transparent;
  border: none;
}
QScrollArea[class~="SideNavScroll"] QScrollBar:vertical {
  background-color: transparent;
  border: none;
  width: 6px;
  margin: 0;
}
QScrollArea[class~="SideNavScroll"] QScrollBar::handle:vertical {
  background-color: @KovraBorderBrush@;
  border-radius: 3px;
  min-height: 24px;
}
QScrollArea[class~="SideNavScroll"] QScrollBar::handle:vertical:hover { background-color: @KovraTextFaintBrush@; }
QScrollArea[class~="SideNavScroll"] QScrollBar::add-line:vertical,
QScrollArea[class~="SideNavScroll"] QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }
QScrollArea[class~="SideNavScroll"] QScrollBar::add-page:vertical,
QScrollArea[class~="SideNavScroll"] QScrollBar::sub-page:vertical { background: none; }
/* A list's or tree's scroll bar: the standard one draws its thumb and track from one colour,
   nearly alike in the light theme; here the thumb takes the border colour over the list. */
QAbstractItemView QScrollBar:vertical { background-color: transparent; border: none; width: 10px; margin: 0; }
QAbstractItemView QScrollBar:horizontal { background-color: transparent; border: none; height: 10px; margin: 0; }
QAbstractItemView QScrollBar::handle:vertical { background-color: @KovraBorderBrush@; border-radius: 4px; margin: 1px 2px; min-height: 24px; }
QAbstractItemView QScrollBar::handle:horizontal { background-color: @KovraBorderBrush@; border-radius: 4px; margin: 2px 1px; min-width: 24px; }
QAbstractItemView QScrollBar::handle:hover, QAbstractItemView QScrollBar::handle:pressed { background-color: @KovraTextFaintBrush@; }
QAbstractItemView QScrollBar::add-line, QAbstractItemView QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QAbstractItemView QScrollBar::add-page, QAbstractItemView QScrollBar::sub-page { background: none; }
QLabel[class~="SectionCaption"] { color: @KovraTextFaintBrush@; font-size: 12px; font-weight: 600; }
QListView[class~="SnapshotCardList"] {
  background-color: transparent;
  border: none;
  outline: none;
}
QListView[class~="SnapshotCardList"]::item,
QListView[class~="SnapshotCardList"]::item:selected,
QListView[class~="SnapshotCardList"]::item:hover {
  background-color: transparent;
}
QLabel[class~="DetailHeader"] { color: @KovraTextFaintBrush@; font-size: 13px; }
QLabel[class~="DetailHeaderDate"] { color: @KovraAccentBrush@; font-size: 13px; font-weight: 600; }
QTabWidget[class~="DetailTabs"] QTabBar::tab { color: @KovraTextFaintBrush@; }
QTabWidget[class~="DetailTabs"] QTabBar::tab:hover { color: @KovraSideNavHoverForegroundBrush@; }
QTabWidget[class~="DetailTabs"] QTabBar::tab:selected {
  color: @KovraSideNavHoverForegroundBrush@;
  border-bottom-color: @KovraSideNavHoverForegroundBrush@;
}
QScrollArea[class~="OverviewScroll"], QScrollArea[class~="OverviewScroll"] > QWidget > QWidget {
  background-color: transparent;
  border: none;
}
QFrame[class~="OverviewCard"] { background-color: @KovraSurfaceBrush@; border: none; border-radius: 10px; }
QLabel[class~="OverviewCaption"] { color: @KovraTextFaintBrush@; font-size: 11px; font-weight: 600; }
QLabel[class~="OverviewFiles"] { color: @KovraAccentBrush@; font-size: 18px; font-weight: 600; }
QLabel[class~="OverviewSize"] { color: @KovraTextBrush@; font-size: 18px; font-weight: 600; }
QLabel[class~="OverviewSizeUnit"] { color: @KovraTextFaintBrush@; font-size: 18px; font-weight: 600; }
QFrame[class~="OverviewFieldRow"] { border: none; border-bottom: 1px solid @KovraBorderSoftBrush@; }
QLabel[class~="OverviewFieldLabel"] { color: @KovraTextFaintBrush@; }
QLabel[class~="OverviewFieldValue"] { font-family: "@Font.Mono@"; font-size: 13px; color: @KovraTextFaintBrush@; }
QWidget[class~="FilesTabContent"] QLabel, QWidget[class~="FilesTabContent"] QLineEdit,
QWidget[class~="FilesTabContent"] QTreeView, QWidget[class~="FilesTabContent"] QListView {
  font-family: "@Font.Mono@";
  color: @KovraTextFaintBrush@;
}
QWidget[class~="FilesTabContent"] QTreeView, QWidget[class~="FilesTabContent"] QListView {
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraBorderSoftBrush@;
}
QWidget[class~="FilesTabContent"] QTreeView {
  border-top-left-radius: 6px;
  border-bottom-left-radius: 6px;
  padding: 1px;
}
QWidget[class~="FilesTabContent"] QListView {
  border-top-right-radius: 6px;
  border-bottom-right-radius: 6px;
  padding: 1px;
}
QWidget[class~="FilesTabContent"] QTreeView::item:hover { background-color: @KovraHeaderHoverBrush@; }
QWidget[class~="FilesTabContent"] QTreeView::item:selected {
  background-color: transparent;
  color: @KovraTextFaintBrush@;
}
QFrame[class~="NotesOpenSurface"] { border: 1px solid @KovraBorderBrush@; border-radius: 6px; background-color: transparent; }
QPlainTextEdit[class~="NotesText"] {
  font-family: "@Font.Mono@";
  font-size: 11px;
  color: @KovraTextFaintBrush@;
  background-color: transparent;
  border: none;
  padding: 0;
}
QLabel[class~="NotesHelp"] { color: @KovraTextDimBrush*0.55@; font-size: 11px; }
QFrame[class~="WorkspaceOverlay"] {
  background-color: @KovraBgBrush@;
  border: 1px solid @KovraOverlayPanelBorderBrush@;
  border-radius: 12px;
}
QLabel[class~="WorkspaceOverlayCaption"] { color: @KovraTextFaintBrush@; font-size: 12px; font-weight: 600; }
QLabel[class~="WorkspaceOverlayName"] { color: @KovraTextBrush@; font-size: 16px; font-weight: 600; }
QLabel[class~="WorkspaceOverlayPath"] { font-family: "@Font.Mono@"; color: @KovraTextFaintBrush@; font-size: 12px; }
QFrame[class~="BusyOverlay"] { background-color: rgba(0, 0, 0, 128); border: none; }

QDialog#ConfigWindow QPushButton {
  font-size: 12px; background-color: @KovraBgBrush@; border: 1px solid @KovraBorderBrush@;
  border-radius: 6px; padding: 6px 10px; color: @KovraTextFaintBrush@;
}
QDialog#ConfigWindow QPushButton:hover { background-color: @KovraSideNavHoverBrush@; color: @KovraTextBrush@; }
QDialog#ConfigWindow QScrollArea, QWidget#ConfigContent { background-color: transparent; }
QLabel[class~="ConfigTitle"] { font-weight: 600; }
QLabel[class~="ConfigSubtext"] { font-size: 11px; color: @KovraTextFaintBrush@; }
QLabel[class~="ConfigSliderEnd"] { color: @KovraTextBrush*0.9@; }
QFrame[class~="ConfigSeparator"] { border: none; background-color: @KovraBorderSoftBrush*0.25@; }
QFrame[class~="ConfigFooterSeparator"] { border: none; background-color: @KovraBorderSoftBrush*0.35@; }
QDialog#ConfigWindow QSpinBox {
  font-size: 11px; border: 1px solid @KovraBorderSoftBrush@; color: @KovraTextFaintBrush@;
  selection-background-color: @KovraControlAccentBrush@; selection-color: @KovraTextBrush@;
}
QDialog#ConfigWindow QSpinBox:hover { background-color: @KovraBgBrush@; }
QDialog#ConfigWindow QSpinBox:focus { border-color: @KovraControlAccentBrush@; }
QSlider#ZstdSlider::groove:horizontal { height: 4px; border-radius: 2px; background: @KovraBorderSoftBrush@; }
QSlider#ZstdSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: @KovraControlAccentBrush@; }
QSlider#ZstdSlider::handle:horizontal {
  width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; background: @KovraControlAccentBrush@;
}
QPushButton[class~="SpaceWindowActionButton"] {
  background-color: @KovraBgBrush@; border: 1px solid @KovraBorderBrush@; border-radius: 10px;
  padding: 8px 16px; color: @KovraTextFaintBrush@;
}
QPushButton[class~="SpaceWindowActionButton"]:hover { background-color: @KovraSideNavHoverBrush@; color: @KovraTextBrush@; }
QPushButton[class~="SpaceWindowDangerActionButton"]:hover {
  background-color: @KovraSideNavDangerHoverBrush@; color: @KovraSideNavDangerHoverForegroundBrush@;
}
QFrame[class~="SpaceListPane"] { background-color: @KovraBgBrush@; border: none; }
QFrame[class~="SpaceRule"] { background-color: @KovraBorderSoftBrush@; border: none; }
QLabel[class~="SpacesCaption"] { font-size: 11px; font-weight: 600; color: @KovraTextFaintBrush*0.9@; }
QListWidget#SpacesList { background-color: transparent; border: none; outline: none; }
QListWidget#SpacesList::item, QListWidget#SpacesList::item:selected, QListWidget#SpacesList::item:hover {
  background-color: transparent; border: none; padding: 0; margin: 0;
}
QFrame[class~="SpaceListRow"] { background-color: transparent; border: none; border-radius: 10px; }
QFrame[class~="SpaceListRow"][rowSelected="true"] { background-color: @KovraSideNavHoverBrush@; }
QLabel[class~="SpaceListName"] { font-size: 15px; color: @KovraTextFaintBrush@; background: transparent; }
QFrame[class~="SpaceListRow"][rowSelected="true"] QLabel[class~="SpaceListName"] { color: @KovraSideNavHoverForegroundBrush@; }
QFrame[class~="SpaceListDot"] { background-color: @KovraBorderBrush@; border: none; border-radius: 3px; }
QFrame[class~="SpaceListRow"][rowSelected="true"] QFrame[class~="SpaceListDot"] { background-color: @KovraSideNavHoverForegroundBrush@; }
QFrame[class~="SpaceCurrentBadge"] {
  background-color: transparent; border: 1px solid @KovraAccentSoftBrush@; border-radius: 9px; padding: 2px 8px;
}
QLabel[class~="SpaceCurrentBadgeText"] { font-size: 11px; color: @KovraSideNavHoverForegroundBrush@; background: transparent; }
QLabel[class~="SpaceSectionTitle"] { font-size: 14px; font-weight: 500; color: @KovraTextDimBrush@; }
QLabel[class~="SpaceSectionHint"] { font-size: 12px; color: @KovraTextFaintBrush@; }
QFrame[class~="ActivityBand"] { background-color: @KovraBgBrush@; border: none; border-bottom: 1px solid @KovraBorderSoftBrush@; }
QLabel[class~="ActivityTitle"] { color: @KovraTextBrush@; font-size: 14px; font-weight: 600; }
QLabel[class~="ActivitySubtleText"] { color: @KovraTextFaintBrush@; font-size: 12px; }
QLabel[class~="ActivityLabel"] { color: @KovraTextFaintBrush@; font-size: 12px; }
QLabel[class~="ActivityValue"] { color: @KovraTextBrush@; font-size: 12px; }
QLabel[class~="ActivityMonoValue"] { color: @KovraTextDimBrush@; font-family: "@Font.Mono@"; font-size: 11px; }
QLabel[class~="ActivityDetailValue"] { color: @KovraTextDimBrush@; font-size: 12px; }
QLabel[class~="ActivityDetailMonoValue"] { color: @KovraTextDimBrush@; font-family: "@Font.Mono@"; font-size: 12px; }
QLabel[class~="ActivityResultSuccess"] { color: @KovraStatusSuccessBrush@; }
QLabel[class~="ActivityResultFailure"] { color: @KovraStatusFailureBrush@; }
QLabel[class~="ActivityResultCanceled"] { color: @KovraWarningTextBrush@; }
QPushButton[class~="ActivityButton"] {
  font-size: 12px; background-color: @KovraBgBrush@; border: 1px solid @KovraBorderBrush@; border-radius: 6px;
  padding: 6px 12px; color: @KovraTextFaintBrush@;
}
QPushButton[class~="ActivityButton"]:hover { background-color: @KovraSideNavHoverBrush@; color: @KovraTextBrush@; }
QPushButton[class~="ActivityButton"]:disabled { color: @KovraTextFaintBrush*0.45@; border-color: @KovraBorderBrush*0.45@; }
QFrame[class~="ActivityColumnHeader"] { background-color: transparent; border: none; border-bottom: 1px solid @KovraBorderSoftBrush@; }
QListWidget#ActivityList { background-color: transparent; border: none; outline: none; padding: 0; }
QListWidget#ActivityList::item, QListWidget#ActivityList::item:selected, QListWidget#ActivityList::item:hover {
  background-color: transparent; border: none; padding: 0; margin: 0;
}
QFrame[class~="ActivityRow"] { background-color: transparent; border: none; }
QFrame[class~="ActivityRow"]:hover, QFrame[class~="ActivityRow"][rowSelected="true"] { background-color: @KovraSideNavHoverBrush@; }
QFrame[class~="DeleteSnapshotsFooter"] { border: none; border-top: 1px solid @KovraBorderBrush@; background: transparent; }
QLabel[class~="DeleteSnapshotsStatus"] { font-size: 11px; color: @KovraTextDimBrush*0.75@; }
QPushButton[class~="DeleteSnapshotsFooterButton"] {
  font-size: 12px; background-color: @KovraBgBrush@; border: 1px solid @KovraBorderBrush@; border-radius: 6px;
  padding: 6px 10px; color: @KovraTextFaintBrush@;
}
QPushButton[class~="DeleteSnapshotsFooterButton"]:hover { background-color: @KovraSideNavHoverBrush@; color: @KovraTextBrush@; }
QPushButton[class~="DeleteSnapshotsFooterButton"][class~="DeleteDangerButton"]:hover,
QPushButton[class~="DeleteSnapshotsFooterButton"][class~="DeleteDangerButton"]:pressed {
  background-color: @KovraSideNavDangerHoverBrush@; color: @KovraSideNavDangerHoverForegroundBrush@;
}
QPushButton[class~="DeleteSnapshotsFooterButton"]:disabled,
QPushButton[class~="DeleteSnapshotsFooterButton"][class~="DeleteDangerButton"]:disabled {
  background-color: @KovraBgBrush@; color: @KovraTextFaintBrush*0.45@; border-color: @KovraBorderBrush*0.45@;
}
QFrame[class~="ActivityDetailRow"] { border: none; border-bottom: 1px solid @KovraBorderSoftBrush@; }
QScrollArea[class~="ActivityDetailsScroll"], QWidget#ActivityDetailsContent { background-color: transparent; }
QSplitter[class~="ActivitySplitter"]::handle { background-color: @KovraBorderBrush@; }
QFrame[class~="DiffResultHeaderSeparator"] { background-color: @KovraBorderBrush*0.5@; border: none; }
QLabel[class~="DiffResultTitle"] { font-family: "@Font.Ui@"; font-size: 18px; font-weight: 600; color: @KovraTextBrush@; }
QLabel[class~="DiffResultInfoText"] { font-family: "@Font.Ui@"; font-size: 12px; color: @KovraTextFaintBrush@; }
QListView[class~="DiffResultList"] { background-color: transparent; border: none; outline: none; }
QFrame[class~="DiffResultEmptyState"] {
  background-color: @KovraRaisedSurfaceBrush@;
  border: 1px solid @KovraBorderBrush@;
  border-radius: 10px;
}
QFrame[class~="DiffResultCommandPanel"] {
  background-color: @KovraOverlayPanelBrush@;
  border: 1px solid @KovraOverlayPanelBorderBrush@;
  border-radius: 8px;
}
QPlainTextEdit[class~="DiffResultCommandText"] {
  font-family: "@Font.Ui@"; font-size: 12px; background: transparent; border: none; padding: 0;
  color: @KovraTextFaintBrush@;
}
QPushButton[class~="DiffResultCommandToggle"], QPushButton[class~="DiffResultCommandToggle"]:hover,
QPushButton[class~="DiffResultCommandToggle"]:pressed,
QPushButton[class~="DiffResultMatchCaseButton"], QPushButton[class~="DiffResultMatchCaseButton"]:hover,
QPushButton[class~="DiffResultMatchCaseButton"]:pressed {
  background: transparent; border: none; padding: 0;
}
QLineEdit[class~="DiffResultFilterBox"] {
  font-family: "@Font.Mono@";
  color: @KovraTextFaintBrush@;
  selection-background-color: @KovraControlAccentBrush@;
  selection-color: @KovraTextBrush@;
}
QLineEdit[class~="DiffResultFilterBox"]:focus { border-color: @KovraControlAccentBrush@; }
QFrame[class~="DiffResultMatchCaseBorder"] { background: transparent; border: 1px solid @KovraBorderBrush@; border-radius: 6px; }
QFrame[class~="DiffResultMatchCaseOn"] { border-color: @KovraAccentBrush@; }
QLabel[class~="DiffResultMatchCaseOff"] { color: @KovraTextDimBrush@; background: transparent; border: none; }
QLabel[class~="DiffResultMatchCaseOn"] { color: @KovraTextBrush@; background: transparent; border: none; }
QPushButton[class~="ExportPlanLink"] { background-color: transparent; border: none; padding: 0; }
QLabel[class~="ExportPlanLinkText"] { font-family: "@Font.Ui@"; font-size: 11px; color: @KovraTextDimBrush@; }
QFrame[class~="DiffHeaderStrip"] { border: none; border-bottom: 1px solid @KovraBorderBrush@; }
QFrame[class~="DiffFooterStrip"] { border: none; border-top: 1px solid @KovraBorderBrush@; }
QLabel[class~="DiffFieldLabel"] { color: @KovraTextFaintBrush@; }
QFrame[class~="DiffBanner"] {
  background-color: @KovraWarningBannerBrush@;
  border: 1px solid @KovraWarningBorderBrush@;
  border-radius: 10px;
}
QLabel[class~="DiffBannerText"] { color: @KovraWarningTextBrush@; background-color: transparent; border: none; }
QFrame[class~="DiffCommandPreviewFrame"] {
  background-color: transparent;
  border: 1px solid @KovraOverlayPanelBorderBrush@;
  border-radius: 8px;
}
)";

// Writes a colour as rgba() with four whole numbers from 0 to 255. Qt reads the alpha on that
// scale too, unlike CSS on the web, where it runs from 0 to 1; the fixed rgba(0, 0, 0, 128) of the
// BusyOverlay rule is about half opaque in the same way. Opaque white comes out as rgba(255, 255,
// 255, 255).
QString ColorText(const QColor& color) {
  // Each arg call fills the lowest marker still open, so the order of the calls decides which
  // channel lands where. The alpha is written for opaque colours as well, which lets plain and
  // faded placeholders share this one form.
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

}  // namespace

// Builds the whole sheet anew from the template, with the colours and mode that `app` holds at the
// time of the call. Nothing is cached between calls, so after a palette change the text has to be
// built and set again. An unknown brush name throws InvalidOperationError and no partial text is
// returned. Template text outside the placeholders is copied as it stands, so a literal colour
// such as the #FF6347 of FuseErrorText is the same in both themes.
QString KovraThemeStyleSheet::Build(const QApplication& app) {
  // Group 1 is the name and group 2 the optional factor: "@KovraTextDimBrush*0.95@" gives
  // "KovraTextDimBrush" and "0.95", while "@KovraBgBrush@" leaves group 2 empty. The dot in the
  // first set is there for "Font.Ui" and "Font.Mono". A name with any other character, such as a
  // hyphen or an underscore, does not match; its text would stay in the sheet without an error
  // here. The expression is compiled once, at the first call, and reused by later ones.
  static const QRegularExpression placeholder(QStringLiteral(R"(@([A-Za-z0-9.]+)(?:\*([0-9.]+))?@)"));
  // The offsets used below count the characters of this decoded string, not the bytes of kSheet,
  // so both the search and the copying have to work on `sheet`. It also has to live until the loop
  // ends, because the views taken from it do not own their text.
  const QString sheet = QString::fromUtf8(kSheet);
  QString result;
  // A guess at the final length that saves repeated growth while appending; the result is right
  // whatever its size. Short names grow, as "@KovraBgBrush@" has 14 characters and an rgba() text
  // up to 24, and long ones shrink. The extra quarter means that a template of 40000 characters
  // reserves 50000.
  result.reserve(sheet.size() + sheet.size() / 4);
  // Where the part of the template not yet copied begins. Everything before this offset is already
  // in `result`, either as it was or replaced.
  qsizetype last = 0;
  // The matches come from left to right and do not overlap, which is what lets one forward pass
  // with a single offset rebuild the text. Replacement text goes only into `result` and is never
  // searched, so a value that looked like a placeholder would not be expanded again.
  for (const QRegularExpressionMatch& match : placeholder.globalMatch(sheet)) {
    // Copies the plain text between the previous placeholder and this one. In "color:
    // @KovraBgBrush@;" the match starts at 7, so with `last` at 0 the seven characters "color: "
    // are copied. Two placeholders side by side give a length of 0, and nothing is added.
    result += QStringView(sheet).mid(last, match.capturedStart() - last);
    // The name without the @ signs and without the factor. The comparisons below are
    // case-sensitive, and the three special names are tested before the brushes, so a brush stored
    // under one of them could not be reached from the sheet.
    const QString key = match.captured(1);
    if (key == QStringLiteral("Theme")) {
      // The word becomes part of an icon's resource path: ":/icons/chevron-up-@Theme@.png" turns
      // into ":/icons/chevron-up-dark.png" or ":/icons/chevron-up-light.png". Each icon named this
      // way therefore needs both variants in the resources. The word follows the mode last applied
      // to `app`, not the saved setting, so that mode must be recorded before Build is called.
      result += AppThemeService::IsLightApplied(app) ? QStringLiteral("light") : QStringLiteral("dark");
    } else if (key == QStringLiteral("Font.Ui")) {
      // Only the bare family name is inserted; the quotation marks are in the template, around the
      // placeholder. A new rule that uses this placeholder has to bring its own quotes.
      result += QStringLiteral("Geist");
    } else if (key == QStringLiteral("Font.Mono")) {
      // This family name has a space in it, so the quotes in the template keep it together as one
      // name. A factor after a font or theme placeholder would match the pattern but have no
      // effect, since only the brush branch reads group 2.
      result += QStringLiteral("Geist Mono");
    } else {
      // Every other name is taken as a brush key, whether or not it ends in "Brush":
      // "MenuFlyoutItemBackground" and "TextControlSelectionHighlightColor" are looked up in the
      // same way. The colour is a local copy, so fading it below leaves the application's own
      // colour alone and the same key can appear elsewhere at full strength or with another
      // factor.
      QColor color = ThemeBrushes::Color(app, key.toStdString());
      // An invalid QColor still answers red(), green() and blue() with numbers, so without this
      // test a misspelt key would pass silently into the sheet as a plausible colour. Stopping
      // here makes the mistake show at the first build, and the message names the key.
      if (!color.isValid()) {
        // The exception leaves Build before Apply reaches setStyleSheet, so the sheet that was set
        // earlier stays in force. The key is quoted without its factor, as it has to be searched
        // for in the template.
        throw InvalidOperationError("The theme style sheet names the unknown brush \"" +
                                    key.toStdString() + "\".");
      }
      if (!match.captured(2).isEmpty()) color.setAlphaF(color.alphaF() * match.captured(2).toDouble());
      // Colours go in as numbers, not as references to the application's properties. The finished
      // sheet is thus a snapshot, and a later change of a stored colour does not reach it until
      // the next Apply.
      result += ColorText(color);
    }
    // Moves past the closing @ of this placeholder. In "color: @KovraBgBrush@;" the match ends at
    // 21, so the next copy starts with the semicolon. Every branch above has to reach this line,
    // or the placeholder's own text would be copied into the sheet after its value.
    last = match.capturedEnd();
  }
  // Copies what follows the last placeholder, which includes the closing braces of the final rule;
  // without it the sheet would end in the middle of a rule. With no placeholder at all, `last` is
  // still 0 and this copies the whole template.
  result += QStringView(sheet).mid(last);
  return result;
}

// Build finishes before setStyleSheet is called, so a throw leaves the application's current sheet
// untouched. The call replaces the whole application sheet and does not add to it, so rules set
// there by other code would be lost. Qt then styles the open widgets again, which also matches the
// class and rowSelected selectors afresh. When such a property changes later, Qt does not match
// them again by itself, and the widget has to be polished again.
void KovraThemeStyleSheet::Apply(QApplication& app) { app.setStyleSheet(Build(app)); }

// Gives the brush name for what is drawn inside a button, chosen by its style class and state. The
// classes are tested in a fixed order, so a button that carries two of them follows the first one
// tested. The caller passes the state in, and the button is only asked for its classes. The result
// is a name and not a colour, so it holds across a theme switch while the colour behind it has to
// be looked up again. The returned views point at string literals and stay valid for the whole
// run.
std::string_view KovraThemeStyleSheet::ContentBrush(const QWidget& button, bool hovered,
                                                    bool pressed) {
  // Hover and press mostly share one look, so they are joined here. Pressed can be true without
  // hovered, for instance when the space bar holds down a focused button while the pointer is
  // elsewhere.
  const bool lit = hovered || pressed;
  // Agrees with the SideNavButton rules of the sheet, where the danger variant is an extra class
  // on the same button and not a class of its own. A button with "SideNavDangerButton" alone does
  // not enter this branch and falls through to the tests below.
  if (StyleClasses::Has(button, "SideNavButton")) {
    // At rest a danger button looks like the other navigation buttons; its own colour appears only
    // once it is hovered or pressed.
    if (!lit) return "KovraTextFaintBrush";
    // The sheet gives the danger colour to both :hover and :pressed here, so `lit` alone is
    // enough. A danger button held by the keyboard, with hovered false and pressed true, gets
    // "KovraSideNavDangerHoverForegroundBrush"; a plain one in the same state gets
    // "KovraSideNavHoverForegroundBrush".
    return StyleClasses::Has(button, "SideNavDangerButton")
               ? "KovraSideNavDangerHoverForegroundBrush"
               : "KovraSideNavHoverForegroundBrush";
  }
  // Agrees with the RepairActionFlyoutButton rules. They differ from the navigation buttons in two
  // ways: the colour at rest is the dim one instead of the faint one, and the danger variant
  // reacts to the pointer only.
  if (StyleClasses::Has(button, "RepairActionFlyoutButton")) {
    // Must name the same brush as the `color` line of the class's base rule, or the drawn content
    // and the button's text would differ at rest.
    if (!lit) return "KovraTextDimBrush";
    // `hovered` is tested here and not `lit`, because the sheet has a danger rule for :hover but
    // none for :pressed. With hovered false and pressed true, a danger button therefore gets the
    // ordinary hover foreground. With both true it gets the danger colour, as in the sheet, where
    // the selector with two classes outweighs the plain :pressed rule.
    return hovered && StyleClasses::Has(button, "RepairActionFlyoutDangerButton")
               ? "KovraSideNavDangerHoverForegroundBrush"
               : "KovraSideNavHoverForegroundBrush";
  }
  // Agrees with the HeaderChromeButton rules, which the sheet writes for both QPushButton and
  // QToolButton. Hover and press differ there only in the background, so one lit colour serves
  // both states.
  if (StyleClasses::Has(button, "HeaderChromeButton")) {
    return lit ? "KovraTextBrush" : "KovraTextFaintBrush";
  }
  // Buttons with none of the classes above get the normal text colour in every state, the same
  // brush that the general .QPushButton rule sets. A new class whose text changes on hover needs
  // its own branch before this line as well as its rules in the sheet.
  return "KovraTextBrush";
}

}  // namespace kovra::gui
