#pragma once

#include <QFrame>
#include <QString>

#include "gui/comparison/DiffResultSection.h"

class QLabel;
class QMenu;

namespace kovra::gui {

// One listed path of the diff results window: the path in the monospace font, cut with an
// ellipsis when it is wider than the row (the tool tip shows it whole), lit up while the pointer
// is over it. Its context menu offers "Compare Text..." (not for a folder path) and
// "Compare Export..."; choosing one emits CompareRequested. UI thread only.
class DiffResultPathRow : public QFrame {
  Q_OBJECT

 public:
  DiffResultPathRow(const QString& path, DiffResultSection section, QWidget* parent = nullptr);

  const QString& Path() const { return path_; }
  DiffResultSection Section() const { return section_; }
  // The text shown now (the path, or its elided form).
  QString ShownText() const;
  // The row's menu, owned by `parent`; shown by the row on a context-menu request.
  QMenu* BuildContextMenu(QWidget* parent);

  // A path ending in "/" names a folder, which has no text to compare.
  static bool LooksLikeDirectoryPath(const QString& path);

 signals:
  void CompareRequested(DiffResultSection section, const QString& path, bool textMode);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Elide();
  void SetHovered(bool hovered);

  QString path_;
  DiffResultSection section_;
  QLabel* text_;
};

}  // namespace kovra::gui
