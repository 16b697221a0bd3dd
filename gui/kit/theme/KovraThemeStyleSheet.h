#pragma once

#include <QString>
#include <string_view>

class QApplication;
class QWidget;

namespace kovra::gui {

// The theme style sheet: the look of every window, written once as a Qt style sheet whose colours
// are brush keys (ThemeBrushes) and whose fonts are "Font.Ui" and "Font.Mono" (AppFonts).
// Building it resolves them against the palette last applied; AppThemeService applies it to the
// application with every palette, so a theme switch restyles every open window.
//
// Windows opt into a look by style classes, the space-separated "class" property of a widget
// (StyleClasses): KovraDivider, KovraHeaderLine, KovraDim, KovraFaint, HeaderMeta,
// HeaderMetaBadge, HeaderMetaBadgeText, HeaderMetaPath, KovraMono, KovraToolTipText,
// HeaderChromeButton, HeaderMenu, KovraNormalList, KovraPrimary (on tree views), SideNavButton,
// SideNavDangerButton, RepairActionFlyoutHost, RepairActionFlyoutPanel, RepairActionFlyoutButton,
// RepairActionFlyoutDangerButton, RepairActionChevron. Single rows of lists and trees take the
// roles KovraPrimary and KovraSecondary through SelectionRoleItemDelegate. Everything else is
// styled by its kind: windows, text fields, combo boxes and their lists, buttons, toggle buttons,
// menus, tabs, tool tips, lists and trees. UI thread only.
class KovraThemeStyleSheet {
 public:
  // The sheet with the colours of the palette last applied to `app`. A brush key in the sheet
  // that names no brush throws InvalidOperationError.
  static QString Build(const QApplication& app);
  // Builds the sheet and makes it the application's style sheet.
  static void Apply(QApplication& app);

  // The brush key of the icon and label of a button that paints its own content
  // (VectorIconButton), by its style classes and state: what the sheet gives such a button's
  // label, so that icon and label move together from state to state.
  static std::string_view ContentBrush(const QWidget& button, bool hovered, bool pressed);
};

}  // namespace kovra::gui
