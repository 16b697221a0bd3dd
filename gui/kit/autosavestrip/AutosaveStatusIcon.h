#pragma once

#include <QWidget>
#include <string>

#include "gui/kit/autosavestrip/AutosaveStatus.h"

namespace kovra::gui {

// The 14 x 14 icon before a status line of the autosave strip: a side-bar icon template or an
// icon geometry, drawn in the colour of its visual (faint for None). The visual is also kept as
// the widget's style class ("AutosaveStatusSuccess" ...), so it can be read like any class. UI
// thread only.
class AutosaveStatusIcon : public QWidget {
  Q_OBJECT

 public:
  // `iconKey`: a key of SidebarIconTemplates or of IconGeometries.
  explicit AutosaveStatusIcon(std::string iconKey, QWidget* parent = nullptr);

  void SetVisual(AutosaveStatusVisual visual);
  AutosaveStatusVisual Visual() const { return visual_; }
  const std::string& IconKey() const { return iconKey_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string iconKey_;
  AutosaveStatusVisual visual_ = AutosaveStatusVisual::None;
};

}  // namespace kovra::gui
