#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

#include "gui/run/requests/DiffResultSection.h"
#include "gui/run/requests/DiffResultWindowRequest.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;

namespace kovra::gui {

class DiffResultFilterModel;
class DiffResultListModel;
class DiffResultListView;

// "Diff Results": the outcome of one `kovra diff` run. Shows the report's four totals as badges,
// which sides were compared, the prefix and the truncation notice, the command line (behind
// "Show command") and the three path lists (changed, right only, left only) in one list under a
// live filter (all terms must occur; "Aa" toggles case-sensitive matching, on by default). The
// list is a model, a filter proxy and a view drawn by DiffResultRowDelegate, so a keystroke in
// the filter costs one pass over the paths and only the visible rows are drawn; the keyboard
// moves through its paths. Reads nothing from disk and runs nothing itself: a row's "Compare
// Text..." or "Compare Export..." emits CompareRequested, which whoever opened the window serves
// (the shell opens that comparison as a dialog of this window). Ctrl+F focuses the filter; Escape clears a filter and
// otherwise does nothing (it never closes the window). UI thread only.
class DiffResultWindow : public QDialog {
  Q_OBJECT

 public:
  // A window showing its defaults, ignoring filtering until a request is applied.
  explicit DiffResultWindow(QWidget* owner = nullptr);
  // A window showing `request`, centred on `owner`.
  explicit DiffResultWindow(const DiffResultWindowRequest& request, QWidget* owner = nullptr);

  // Fills every part of the window from `request`, kept for the window's life.
  void ApplyRequest(const DiffResultWindowRequest& request);
  const std::optional<DiffResultWindowRequest>& Request() const { return request_; }
  bool MatchCase() const { return matchCase_; }
  // The shown rows (DiffResultListModel roles through the filter) and the view that draws them.
  const DiffResultFilterModel& Rows() const { return *filter_; }
  DiffResultListView& List() const { return *list_; }
  // The menu of the path row `index` of Rows(), owned by `parent`: "Compare Text..." (disabled for
  // a folder path) and "Compare Export...", each emitting CompareRequested.
  QMenu* BuildRowMenu(const QModelIndex& index, QWidget* parent);

 signals:
  // A row's menu asked for a comparison of `path` (text mode for "Compare Text...").
  void CompareRequested(DiffResultSection section, const QString& path, bool textMode);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildView();
  QWidget* BuildBody();
  void UpdateSummaryBadges();
  void UpdateCommandToggleUi();
  void UpdateMatchCaseButtonVisual();
  void FitCommandText();
  void ApplyFilterAndRender();
  // True when the key was taken.
  bool OnWindowKey(QKeyEvent* event);

  std::optional<DiffResultWindowRequest> request_;
  bool commandVisible_ = false;
  bool matchCase_ = true;

  QLabel* headerTitle_;
  QLabel* summaryText_;
  QLabel* leftOnlyBadge_;
  QLabel* rightOnlyBadge_;
  QLabel* changedBadge_;
  QLabel* unchangedBadge_;
  QLabel* leftInfo_;
  QLabel* rightInfo_;
  QLabel* prefixInfo_;
  QLabel* truncatedInfo_;
  QPushButton* commandToggle_;
  QLabel* commandChevron_;
  QLabel* commandToggleText_;
  QFrame* commandPanel_;
  QPlainTextEdit* commandText_;
  QLineEdit* filterBox_;
  QPushButton* matchCaseButton_;
  QFrame* matchCaseBorder_;
  QLabel* matchCaseText_;
  QWidget* emptyStateHost_;
  QLabel* emptyStateText_;
  DiffResultListModel* listModel_;
  DiffResultFilterModel* filter_;
  DiffResultListView* list_;
};

}  // namespace kovra::gui
