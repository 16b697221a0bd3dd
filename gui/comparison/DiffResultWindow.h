#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

#include "gui/comparison/DiffResultPathRow.h"
#include "gui/comparison/DiffResultWindowRequest.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kovra::gui {

// "Diff Results": the outcome of one `kovra diff` run. Shows the report's four totals as badges,
// which sides were compared, the prefix and the truncation notice, the command line (behind
// "Show command") and the three path lists (changed, right only, left only) under a live filter
// (all terms must occur; "Aa" toggles case-sensitive matching, on by default). Reads nothing from
// disk and runs nothing: a row's "Compare Text..." or "Compare Export..." is handed on through
// CompareRequested. Ctrl+F focuses the filter; Escape clears a filter and otherwise does nothing
// (it never closes the window). UI thread only.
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

 signals:
  // A row's menu asked for a comparison of `path` (text mode for "Compare Text...").
  void CompareRequested(DiffResultSection section, const QString& path, bool textMode);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Section {
    QLabel* Title;
    QLabel* Count;
    QVBoxLayout* Items;
  };

  void BuildView();
  Section BuildSection(QVBoxLayout* body, const QString& name, const QString& titleName, const QString& countName,
                       const QString& itemsName);
  void UpdateSummaryBadges();
  void UpdateCommandToggleUi();
  void UpdateMatchCaseButtonVisual();
  void FitCommandText();
  void ApplyFilterAndRender();
  void PopulateSection(const Section& section, const QString& title, DiffResultSection kind,
                       const QStringList& shown, qsizetype total, bool hasTerms);
  // True when the key was taken.
  bool OnWindowKey(QKeyEvent* event);

  std::optional<DiffResultWindowRequest> request_;
  QStringList changed_;
  QStringList rightOnly_;
  QStringList leftOnly_;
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
  QFrame* emptyState_;
  QLabel* emptyStateText_;
  Section changedSection_{};
  Section rightOnlySection_{};
  Section leftOnlySection_{};
};

}  // namespace kovra::gui
