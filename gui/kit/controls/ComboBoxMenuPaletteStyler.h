#pragma once

class QComboBox;

namespace kovra::gui {

// Paints a combo box's drop-down list with the theme where the style sheet does not reach: the
// list lives in a separate pop-up window whose frame, panels and scroll area are painted
// KovraHeaderActiveBrush each time it opens, after Qt has shown it, so every opening shows the
// current theme. Item rows and any widget placed in a row keep their own look. The closed face is
// the theme style sheet's (surface face and border rim, pinned in every state). UI thread only.
class ComboBoxMenuPaletteStyler {
 public:
  // Watches `comboBox` for the rest of its life (the watcher is its child). Attach each combo box
  // once, while building its window, after any list of its own was set (setView), since the
  // watcher follows the pop-up of the list present now.
  static void Attach(QComboBox& comboBox);
};

}  // namespace kovra::gui
