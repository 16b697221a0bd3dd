#pragma once

#include <QWidget>
#include <string>

namespace kovra::gui {

// A fixed-size picture of one vector icon (a key of SidebarIconTemplates or of IconGeometries)
// drawn in the colour of one theme brush, looked up on every paint so it follows a theme switch.
// An empty or unknown key draws nothing. UI thread only.
class VectorIconView : public QWidget {
  Q_OBJECT

 public:
  VectorIconView(std::string iconKey, std::string brushKey, QSize size, QWidget* parent = nullptr);

  void SetIconKey(std::string iconKey);
  const std::string& IconKey() const { return iconKey_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string iconKey_;
  std::string brushKey_;
};

}  // namespace kovra::gui
