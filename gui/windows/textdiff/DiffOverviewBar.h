#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

namespace kovra::gui {

// The narrow change map beside the rows of the text comparison: one band per place with
// inserted, deleted, modified or mixed rows, scaled to the bar's height in buckets of one pixel
// (a change away from the ends is drawn three buckets tall), and a translucent thumb for the rows
// in view. Pressing or dragging scrolls the rows so that the pointer's place is the top of the
// view; the release snaps the view to the change nearest to that place (within 80 buckets).
//
// The bar follows the vertical scroll bar of the rows view (AttachScrollBar): its range plus page
// step is the extent, the page step the viewport and the value the offset. Bucket rebuilds are
// posted at low priority, after input and painting, and coalesced: of several schedules only the
// last one's rebuild runs. UI thread only.
class DiffOverviewBar : public QWidget {
  Q_OBJECT

 public:
  explicit DiffOverviewBar(QWidget* parent = nullptr);

  // Hands over the rows of a finished load: the flags (1 inserted, 2 deleted, 4 modified, OR-ed)
  // and the row count, then rebuilds the buckets even when the height did not change.
  void SetRows(std::vector<std::uint8_t> rowFlags, std::int32_t rowCount);
  // Follows `scrollBar` (none: follows nothing); nothing when it is the one already followed.
  void AttachScrollBar(QScrollBar* scrollBar);
  QScrollBar* AttachedScrollBar() const { return scrollBar_; }

  // Schedules a rebuild for the current height when it differs from BucketCount.
  void ScheduleRebuildBuckets();
  // The view's top at the fraction y / height of the rows.
  void JumpToRaw(double y);
  // The nearest change within 80 buckets of y to the middle of the view.
  void SnapToNearestDiff(double y);

  // Where the thumb is drawn, or none when all rows are in view or nothing is attached.
  std::optional<QRect> ThumbRect() const;
  // The brush of a bucket's flags: none for 0, mixed for two or more kinds.
  std::optional<QColor> BrushFor(std::uint8_t flags) const;

  static QColor Background(bool light);
  static QColor Inserted(bool light);
  static QColor Deleted(bool light);
  static QColor Modified(bool light);
  static QColor Mixed(bool light);
  static QColor ViewportFill();
  static QColor ViewportOutline();

  std::int32_t RowCount() const { return rowCount_; }
  std::int32_t BucketCount() const { return bucketCount_; }
  std::int32_t RebuildGeneration() const { return rebuildGeneration_; }
  const std::vector<std::uint8_t>& BucketFlags() const { return bucketFlags_; }
  const std::vector<std::int32_t>& NearestRow() const { return nearestRow_; }
  bool IsDragging() const { return dragging_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct ScrollState {
    double Extent = 0;
    double Viewport = 0;
    double Offset = 0;
  };

  void RebuildBuckets();
  std::optional<ScrollState> Scroll() const;
  void SetOffset(double offset, const ScrollState& state);

  std::vector<std::uint8_t> rowFlags_;
  std::int32_t rowCount_ = 0;
  std::int32_t bucketCount_ = 0;
  std::int32_t rebuildGeneration_ = 0;
  std::vector<std::uint8_t> bucketFlags_;
  std::vector<std::int32_t> nearestRow_;
  QPointer<QScrollBar> scrollBar_;
  QMetaObject::Connection valueConnection_;
  QMetaObject::Connection rangeConnection_;
  bool dragging_ = false;
  double lastPointerY_ = 0;
};

}  // namespace kovra::gui
