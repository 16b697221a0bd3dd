#pragma once

#include <QPushButton>
#include <string>

namespace kovra::gui {

// A push button that draws a vector icon (an icon geometry or a side-bar icon template) and its
// label itself, both in the colour the theme gives the button's content for its style classes and
// state (KovraThemeStyleSheet::ContentBrush), so icon and label light up together; its face comes
// from the theme style sheet. Left-aligned for the SideNavButton and RepairActionFlyoutButton
// classes (icon 16 x 16, then the label), centred otherwise and when there is no label. UI thread
// only.
class VectorIconButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 16;
  static constexpr int kIconSpacing = 8;

  explicit VectorIconButton(const QString& text = QString(), QWidget* parent = nullptr);

  // The icon: a key of IconGeometries or of SidebarIconTemplates; an empty or unknown key shows no
  // icon.
  void SetIconKey(std::string key);
  const std::string& IconKey() const { return iconKey_; }
  // The colour icon and label are drawn in now.
  QColor ContentColor() const;

  QSize sizeHint() const override;
  // A left-aligned button cuts its label with "…" when narrow, so it asks for no width of its own:
  // a side pane never scrolls sideways to show a label whole.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool HasIcon() const;
  bool LeftAligned() const;

  std::string iconKey_;
};

}  // namespace kovra::gui
