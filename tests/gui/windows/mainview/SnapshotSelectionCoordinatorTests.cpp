// The at-most-two selection of the snapshot list and its primary and secondary roles, on a real
// list view, with the selection handler wired as the main view wires it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QListView>

#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/windows/mainview/SnapshotSelectionCoordinator.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// The ids are unique and rise with the row, while the third argument falls from count to 1.
// Items(3) starts with "20260101T000010000Z_id0".
std::vector<SnapshotListItem> Items(int count) {
  std::vector<SnapshotListItem> items;
  for (int i = 0; i < count; ++i) {
    items.emplace_back("main", "20260101T0000" + std::to_string(10 + i) + "000Z_id" + std::to_string(i),
                       count - i, 0, "1", 1, 1);
  }
  return items;
}

class SnapshotSelectionCoordinatorTest : public ::testing::Test {
 protected:
  SnapshotSelectionCoordinatorTest() {
    list_.setSelectionMode(QAbstractItemView::MultiSelection);
    list_.setModel(&model_);
    model_.SetItems(Items(10));
    // The connection is made after setModel, because setting a model gives the view a new
    // selection model and a connection to the old one would never fire.
    QObject::connect(list_.selectionModel(), &QItemSelectionModel::selectionChanged, &list_,
                     [this](const QItemSelection& selected, const QItemSelection&) {
                       // Cutting the selection back changes the same selection model and so emits
                       // this signal again. Without the flag the handler would run inside itself,
                       // on a selection only partly cut back.
                       if (suppressed_) return;
                       suppressed_ = true;
                       selection_.EnforceMax2AndUpdate(selected);
                       suppressed_ = false;
                     });
  }

  // Adds to the selection, as no clear flag is given. Without a last row it selects one row, and a
  // range arrives at the handler as a single change.
  void Select(int first, int last = -1) {
    list_.selectionModel()->select(QItemSelection(model_.index(first), model_.index(last < 0 ? first : last)),
                                   QItemSelectionModel::Select);
  }
  void Deselect(int row) { list_.selectionModel()->select(model_.index(row), QItemSelectionModel::Deselect); }
  std::vector<int> Selected() {
    std::vector<int> rows;
    for (const QModelIndex& index : list_.selectionModel()->selectedIndexes()) rows.push_back(index.row());
    // The selection model promises no order for its indexes, so they are sorted before being
    // compared.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Primary row, secondary row, and the roles the model gives every row.
  void ExpectRoles(int primary, int secondary) {
    EXPECT_EQ(selection_.PrimaryRow(), primary);
    EXPECT_EQ(selection_.SecondaryRow(), secondary);
    EXPECT_EQ(selection_.Primary(), model_.ItemAt(primary));
    EXPECT_EQ(selection_.Secondary(), model_.ItemAt(secondary));
    for (int row = 0; row < model_.rowCount(); ++row) {
      const QString role = model_.index(row).data(SelectionRoleItemDelegate::kRole).toString();
      EXPECT_EQ(role, row == primary ? "KovraPrimary" : row == secondary ? "KovraSecondary" : "") << row;
    }
  }

  // The model comes first because the members after it refer to it, and members are destroyed in
  // reverse order. The tester watches each model change and aborts on a broken one.
  SnapshotListModel model_;
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
  QListView list_;
  SnapshotSelectionCoordinator selection_{list_, model_};
  bool suppressed_ = false;
};

TEST_F(SnapshotSelectionCoordinatorTest, AThirdSingleSelectionIsUndoneAndTheFirstStaysPrimary) {
  Select(3);
  ExpectRoles(3, -1);
  Select(5);
  ExpectRoles(3, 5);
  Select(7);
  EXPECT_EQ(Selected(), (std::vector<int>{3, 5}));
  ExpectRoles(3, 5);
  // Added above the primary, the second one is still secondary.
  Deselect(5);
  // Row 1 lies above row 3 and still becomes secondary: a primary keeps its role as long as it
  // stays selected, wherever the other card is.
  Select(1);
  ExpectRoles(3, 1);
}

TEST_F(SnapshotSelectionCoordinatorTest, WhenThePrimaryGoesTheTopmostRemainingOneTakesOver) {
  Select(2);
  Select(4);
  Deselect(2);
  ExpectRoles(4, -1);
  Select(0);
  ExpectRoles(4, 0);
  Deselect(4);
  Deselect(0);
  ExpectRoles(-1, -1);
  // A plain click replaces the selection: the clicked one alone, primary.
  Select(6);
  Select(8);
  // Rows 6 and 8 go and row 1 comes in one change, so the handler sees the old primary vanish and
  // a new card appear together.
  list_.selectionModel()->select(model_.index(1), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  ExpectRoles(1, -1);
}

TEST_F(SnapshotSelectionCoordinatorTest, RangesAndSelectAllAreCutBackToTwo) {
  struct Case {
    const char* name;
    std::vector<int> before;
    int first;
    int last;
    std::vector<int> after;
    int primary;
    int secondary;
  };
  const Case cases[] = {
      {"a range of five alone keeps its two topmost", {}, 1, 5, {1, 2}, 1, 2},
      {"a range below a selection keeps the selection and the range's first", {0}, 5, 9, {0, 5}, 0, 5},
      // The last added row goes first, then always the lowest selected card, the earlier
      // selection included.
      {"a range above a selection", {9}, 0, 4, {0, 1}, 0, 1},
      {"select-all", {}, 0, 9, {0, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.clearSelection();
    for (const int row : c.before) Select(row);
    // With row 9 selected and 0 to 4 added, row 4 goes first, then 9, 3 and 2, which leaves 0 and
    // 1. The old primary, 9, is gone, so the topmost takes over. With row 0 selected and 5 to 9
    // added, 9, 8, 7 and 6 go and row 0 stays primary.
    Select(c.first, c.last);
    EXPECT_EQ(Selected(), c.after);
    ExpectRoles(c.primary, c.secondary);
  }
  // The view's own selectAll has to end in the same two rows as the range selected by hand.
  list_.clearSelection();
  list_.selectAll();
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
}

TEST_F(SnapshotSelectionCoordinatorTest, NewItemsAndResetForgetTheRoles) {
  Select(1);
  Select(2);
  ExpectRoles(1, 2);
  selection_.Reset();
  ExpectRoles(-1, -1);
  // Reset leaves the list's own selection alone; the roles come back from it.
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
  selection_.UpdatePrimarySecondary();
  selection_.UpdateItemClasses();
  ExpectRoles(1, 2);

  // With the handler switched off, only the coordinator itself can drop the roles when the items
  // are replaced. Roles kept from before would refer to items that are no longer in the model.
  suppressed_ = true;
  model_.SetItems(Items(3));
  EXPECT_EQ(selection_.Primary(), nullptr);
  EXPECT_EQ(selection_.Secondary(), nullptr);
  selection_.UpdatePrimarySecondary();
  ExpectRoles(-1, -1);
}

}  // namespace
}  // namespace kovra::gui
