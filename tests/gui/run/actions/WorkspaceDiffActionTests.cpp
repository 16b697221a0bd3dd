/*
 * Checks how selected snapshots become a diff request or a text of refusal, with no window or
 * process involved. The primary snapshot goes to the left, and the other selected one, or else the
 * working folder, to the right.
 */
#include "gui/run/actions/WorkspaceDiffAction.h"

#include <gtest/gtest.h>



namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// Only space and id matter to these checks; the other values are fillers.
SnapshotListItem Item(const char* space, const char* id) { return SnapshotListItem(space, id, 1, 0, "v", 0, 0); }

TEST(WorkspaceDiffActionTest, ComparesThePrimarySnapshotWithTheWorkingFolderOrTheOtherSnapshot) {
  const SnapshotListItem a = Item("main", "A");
  const SnapshotListItem b = Item("dev", "B");
  const SnapshotListItem c = Item("", "C");
  const SnapshotListItem d = Item("main", "D");
  using List = std::vector<const SnapshotListItem*>;
  // The primary counts even if the list lacks it: {b} with primary a compares a with b, while {b,
  // c} with primary d makes three and is refused. Null entries are not counted, so two of them
  // amount to no selection. Without a primary, the first item in the list goes left.
  const struct {
    const char* name;
    List selected;
    const SnapshotListItem* primary;
    QString left;   // "space id"
    QString right;  // "space id", or "workspace"
    QString refusal;
  } cases[] = {
      {"one", {&a}, &a, "main A", "workspace", {}},
      {"two, primary below", {&b, &a}, &a, "main A", "dev B", {}},
      {"two, primary first", {&a, &b}, &a, "main A", "dev B", {}},
      {"primary missing from the list", {&b}, &a, "main A", "dev B", {}},
      {"no primary", {&b, &a}, nullptr, "dev B", "main A", {}},
      {"an item made without a space is in main", {&c}, &c, "main C", "workspace", {}},
      {"nothing", {nullptr, nullptr}, nullptr, {}, {}, "Select 1 or 2 snapshots first."},
      {"three", {&a, &b, &c}, &a, {}, {}, "Select at most 2 snapshots for Diff."},
      {"three with the primary", {&b, &c}, &d, {}, {}, "Select at most 2 snapshots for Diff."},
  };
  // Writes a side the way the table does: "main A" for a snapshot, the bare kind for the working
  // folder.
  const auto text = [](const DiffSide& side) {
    return side.IsSnapshot() ? side.Space + " " + side.SnapshotId : side.Kind;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkspaceDiffAction::Selection selection =
        WorkspaceDiffAction::BuildRequest("/w", "work", c.selected, c.primary);
    EXPECT_EQ(selection.Refusal, c.refusal);
    // A request and a refusal exclude each other, and one of them is present in each case.
    ASSERT_EQ(selection.Request.has_value(), c.refusal.isEmpty());
    if (!selection.Request) continue;
    const DiffRequest& request = *selection.Request;
    EXPECT_EQ(request.WorkspaceRoot, "/w");
    EXPECT_EQ(text(request.Left), c.left);
    EXPECT_EQ(text(request.Right), c.right);
    // An empty relative path with the directory flag set makes the request cover the whole tree,
    // not one item in it.
    EXPECT_TRUE(request.RelativePath.isEmpty());
    EXPECT_TRUE(request.IsDirectory);
    EXPECT_TRUE(request.Left.RelativePath.isEmpty());
    EXPECT_TRUE(request.Right.FilePath.isEmpty());
  }
}

}  // namespace
}  // namespace kovra::gui
