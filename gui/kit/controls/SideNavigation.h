#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QVBoxLayout;

namespace kovra::gui {

class VectorIconButton;

// A window's side navigation: a column of icon buttons, 10 apart while there is room and closer
// (down to 2) in a short window before it scrolls, and one danger button below a rule at the
// foot. Closed (at start) the pane is 56 wide and a
// button shows its icon alone, centred; open it is 140 wide and each button shows its icon and
// its label, and the widgets registered with ShowOnlyWhenOpen appear. The window connects the
// buttons' clicked signals and decides when to open or close the pane. UI thread only.
class SideNavigation : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kClosedWidth = 56;
  static constexpr int kOpenWidth = 140;

  // The object names of the pane, its scroll area and the rule at its foot, and the pane's
  // inner margin on the right (room for a divider line the style draws there).
  struct Names {
    const char* Pane;
    const char* Scroll;
    const char* Rule;
    int RightInset = 0;
  };
  // One button: its object name, label, icon key, accessible name and tool tip.
  struct Entry {
    const char* Name;
    const char* Label;
    const char* Icon;
    const char* AccessibleName;
    const char* ToolTip;
  };

  explicit SideNavigation(const Names& names, QWidget* parent = nullptr);

  // Appends a button to the column (style class SideNavButton).
  VectorIconButton* AddButton(const Entry& entry);
  // Puts the danger button (classes SideNavButton and SideNavDangerButton) below the rule.
  VectorIconButton* SetFootButton(const Entry& entry);
  // `widget` is shown while the pane is open and hidden while it is closed.
  void ShowOnlyWhenOpen(QWidget* widget);

  // Every button added so far, the foot button last when there is one.
  std::vector<VectorIconButton*> Buttons() const;
  bool IsOpen() const { return open_; }
  void SetOpen(bool open);

 private:
  VectorIconButton* MakeButton(const Entry& entry, const QString& classes);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The spacing that lets the column fit the scroll area's height, within 2 and 10.
  void FitColumn();

  struct Labelled {
    VectorIconButton* Button;
    QString Label;
  };

  QWidget* viewport_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
  std::vector<Labelled> buttons_;
  std::vector<QWidget*> openOnly_;
  bool open_ = false;
};

}  // namespace kovra::gui
