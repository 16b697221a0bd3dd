#pragma once

#include <QPainterPath>
#include <QWidget>
#include <chrono>
#include <optional>

namespace kovra::gui {

// The 16 x 16 ring of the autosave strip that drains until the next save: a faint circle and, on
// it, an accent arc over the remaining fraction of the interval, clockwise from twelve o'clock.
// UI thread only.
class AutosaveCountdownRing : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kRadius = 6.2;

  explicit AutosaveCountdownRing(QWidget* parent = nullptr);

  // The arc for the remaining fraction: none when it is not a number or at most 0.001; at most
  // 0.999 of the circle (a full circle would close the figure).
  static std::optional<QPainterPath> CreateAutosaveCountdownArc(double fraction);
  // The remaining time rounded up to whole seconds: "45s" under a minute, else "4:05" (whole
  // minutes unpadded); negative counts as 0.
  static QString FormatAutosaveRemaining(std::chrono::duration<double> remaining);

  void SetArc(std::optional<QPainterPath> arc);
  const std::optional<QPainterPath>& Arc() const { return arc_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QPainterPath> arc_;
};

}  // namespace kovra::gui
