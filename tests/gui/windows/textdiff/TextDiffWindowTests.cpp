#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "core/common/KovraErrors.h"
#include "gui/shell/launch/ComparisonWindowOpener.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/Eventually.h"
#include "gui/windows/textdiff/DiffOverviewBar.h"
#include "gui/windows/textdiff/TextDiffRowsView.h"
#include "gui/windows/textdiff/TextDiffSizeCheck.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Seeks to the last byte and writes one zero there, so the file gets its full length without the
// test writing the bytes before it, which read as zero. The size must be at least 1, since 0 would
// seek to -1.
void WriteSparse(const std::filesystem::path& path, std::int64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.seekp(size - 1);
  out.put('\0');
}

// Two local files compared the way the launchers hand them over: a snapshot's extracted copy on
// the left and the working file on the right.
class TextDiffWindowTest : public ::testing::Test {
 protected:
  // Writes both files and then describes them. The paths are fixed, so a second call in the same
  // test replaces the contents that an earlier request points at.
  TextDiffRequest Request(const std::string& left, const std::string& right) {
    test::WriteFile(dir_ / "left" / "a.txt", left);
    test::WriteFile(dir_ / "work" / "a.txt", right);
    return Request();
  }
  // Describes the two files without touching the disk. It sets no workspace root, which is why the
  // target box of these windows is disabled.
  TextDiffRequest Request() {
    TextDiffRequest request;
    request.Left = {Q(dir_ / "left" / "a.txt"), QStringLiteral("a.txt"), QStringLiteral("main"),
                    QStringLiteral("S1"), true, std::nullopt};
    request.Right = {Q(dir_ / "work" / "a.txt"), QStringLiteral("a.txt"), {}, {}, false, std::nullopt};
    return request;
  }
  // The lookup needs both the object name and the type to match and gives null otherwise. Callers
  // use the result directly, so a renamed widget crashes the test instead of failing an
  // expectation.
  template <typename T>
  static T* Find(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }
  // The spy is connected before show, so even a very quick load is counted. The helper returns
  // void because ASSERT_TRUE requires it, and a timeout ends only this function, not the calling
  // test.
  static void ShowAndWait(TextDiffWindow& window) {
    QSignalSpy finished(&window, &TextDiffWindow::LoadFinished);
    window.show();
    ASSERT_TRUE(test::Eventually([&] { return finished.count() >= 1; }));
  }

  test::TempDir dir_;
  // Holds the message windows shown during a test, in order, and the answers set for them. Loops
  // over several cases clear Messages so that counts start from zero.
  test::DialogDriver driver_;
};

TEST_F(TextDiffWindowTest, RefusesASideWithoutAFilePath) {
  TextDiffRequest request = Request("a", "b");
  request.Right.FilePath = QString();
  try {
    TextDiffWindow window(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
    // Reached only if the constructor did not throw. The refusal has to come from construction,
    // before anything is shown.
    ADD_FAILURE() << "a side without a file was accepted";
  } catch (const ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "FilePath");
  }
}

TEST_F(TextDiffWindowTest, ShowsRowsBadgesBannerAndSidesOfALoad) {
  const std::string longLine(60'001, 'x');
  TextDiffWindow window(Request("keep\nold\ngone\n" + longLine + "\n", "keep\nnew\n" + longLine + "\nadded\n"), GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  // Read before the window is shown, so the constructor itself has to set this text and the
  // header.
  EXPECT_EQ(Find<QLabel>(window, "StatusText")->text(), "Loading…");
  EXPECT_EQ(Find<QLabel>(window, "HeaderText")->text(), "a.txt");
  ShowAndWait(window);
  EXPECT_TRUE(driver_.Messages.empty());
  EXPECT_TRUE(window.HasLoaded());
  EXPECT_EQ(Find<QLabel>(window, "InsertedBadgeText")->text(), "Inserted: 1");
  EXPECT_EQ(Find<QLabel>(window, "DeletedBadgeText")->text(), "Deleted: 1");
  EXPECT_EQ(Find<QLabel>(window, "ModifiedBadgeText")->text(), "Modified: 1");
  // The rows are "keep", "old" against "new", "gone" against a filler, the long line, a filler
  // against "added", and the empty line after the final line break: six in all.
  EXPECT_EQ(Find<QLabel>(window, "LinesBadgeText")->text(), "6 lines");
  EXPECT_TRUE(Find<QLabel>(window, "StatusText")->isHidden());
  // One long line, counted once for each side it appears on.
  EXPECT_EQ(Find<QLabel>(window, "BannerText")->text(), "Some long lines were truncated for display (2).");
  EXPECT_FALSE(Find<QFrame>(window, "Banner")->isHidden());
  EXPECT_EQ(Find<TextDiffRowsView>(window, "RowsList")->Rows().size(), 6u);
  EXPECT_EQ(Find<DiffOverviewBar>(window, "OverviewBar")->RowCount(), 6);
  EXPECT_FALSE(Find<QWidget>(window, "HScroll")->isHidden());
  EXPECT_EQ(Find<QLabel>(window, "SnapshotFileText")->text(), "a.txt");
  EXPECT_EQ(Find<QComboBox>(window, "SnapshotIdCombo")->currentText(), "S1");
  EXPECT_EQ(Find<QComboBox>(window, "CompareTargetCombo")->currentText(), "workspace");
  EXPECT_FALSE(Find<QComboBox>(window, "CompareTargetCombo")->isEnabled()) << "no working folder given";
  EXPECT_EQ(Find<QLabel>(window, "RightCompareTypeText")->text(), "workspace");
  EXPECT_TRUE(Find<QLabel>(window, "WorkspaceSizeText")->text().startsWith("Size: "));
  EXPECT_TRUE(window.isVisible());
}

// Every snapshot side read from an extracted copy says so next to its size, left as well as right.
TEST_F(TextDiffWindowTest, MarksEachExtractedSnapshotSideOnItsSize) {
  // The text "left\n" is 5 bytes and "right!\n" is 7, which are the sizes expected below.
  const TextDiffSide extracted = Request("left\n", "right!\n").Left;
  // Only the id differs; both sides read the same file and so show the same size.
  TextDiffSide otherSnapshot = extracted;
  otherSnapshot.SnapshotId = QStringLiteral("S2");
  // The path names a file that was never written, and the size label is expected to stay empty
  // rather than show 0 B.
  TextDiffSide missing = extracted;
  missing.FilePath = Q(dir_ / "left" / "gone.txt");
  missing.IsExtracted = false;
  const TextDiffSide working = Request().Right;
  struct Case {
    const char* name;
    TextDiffSide left;
    TextDiffSide right;
    QString leftSize;
    QString rightSize;
  };
  const Case cases[] = {
      {"snapshot and working file", extracted, working, "Size: 5 B (extracted)", "Size: 7 B"},
      {"two extracted snapshots", extracted, otherSnapshot, "Size: 5 B (extracted)", "Size: 5 B (extracted)"},
      {"a snapshot without the file", missing, working, "", "Size: 7 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextDiffRequest request;
    request.Left = c.left;
    request.Right = c.right;
    TextDiffWindow window(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
    // The window is never shown here, so the sizes must already be filled in by the constructor.
    EXPECT_EQ(Find<QLabel>(window, "SnapshotSizeText")->text(), c.leftSize);
    EXPECT_EQ(Find<QLabel>(window, "WorkspaceSizeText")->text(), c.rightSize);
  }
}

TEST_F(TextDiffWindowTest, OpensAtItsOwnSizeWithTheRowsFocused) {
  // Allocated with new because the window deletes itself on close. After that the raw pointer must
  // not be used; the QPointer turns null and shows that the deletion happened.
  auto* window = new TextDiffWindow(Request("a\n", "b\n"), GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  window->setAttribute(Qt::WA_DeleteOnClose);
  const QPointer<TextDiffWindow> alive(window);
  QSignalSpy finished(window, &TextDiffWindow::LoadFinished);
  ComparisonWindowOpener::Show(window, nullptr);
  EXPECT_EQ(window->size(), QSize(990, 690));
  ASSERT_TRUE(test::Eventually([&] { return finished.count() >= 1; }));
  // The widget that has the keys whenever the window is active.
  EXPECT_EQ(window->focusWidget(), Find<TextDiffRowsView>(*window, "RowsList"));
  window->close();
  // Deletion on close is deferred to the event loop, so it has to be waited for.
  EXPECT_TRUE(test::Eventually([&] { return alive.isNull(); }));

  // A window that set no size of its own opens at the size its content asks for.
  auto* plain = new QDialog();
  plain->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(plain);
  auto* content = new QWidget();
  content->setFixedSize(321, 123);
  layout->addWidget(content);
  ComparisonWindowOpener::Show(plain, nullptr);
  EXPECT_EQ(plain->size(), plain->sizeHint());
  plain->close();
}

// The rows of three comparisons of one large file, each closed before the next: a closed window
// gives its memory back, so the third leaves the program no bigger than the first.
TEST_F(TextDiffWindowTest, ClosingAComparisonGivesItsMemoryBack) {
  std::string left;
  std::string right;
  for (int i = 0; i < 300'000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a large generated file\n";
    left += line;
    // Changes the lines whose number is a multiple of 997, from 0 to 299,100: 301 changed lines
    // among 300,000.
    right += i % 997 == 0 ? "changed " + line : line;
  }
  const TextDiffRequest request = Request(left, right);
  // The second field of statm is the resident set in pages, so it is multiplied by the page size
  // to get bytes. The first field, the total program size, is read only to get past it.
  const auto resident = [] {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long residentPages = 0;
    statm >> pages >> residentPages;
    return residentPages * ::sysconf(_SC_PAGESIZE);
  };
  std::vector<long> afterClose;
  for (int run = 0; run < 3; ++run) {
    auto window = std::make_unique<TextDiffWindow>(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
    ShowAndWait(*window);
    ASSERT_TRUE(window->HasLoaded());
    // 300,000 lines and the empty one after the final line break. A changed line shares a row with
    // its counterpart and adds none.
    ASSERT_EQ(Find<TextDiffRowsView>(*window, "RowsList")->Rows().size(), 300'001u);
    window->close();
    window.reset();
    // No event loop runs between the rounds, so objects queued with deleteLater are freed here.
    // Otherwise they would still count as resident in the measurement that follows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    afterClose.push_back(resident());
  }
  // The third reading may exceed the first by a fifth: 500 MB after the first close allows 600 MB
  // after the third. Taking the first close as the base leaves out what a first load keeps for the
  // whole process.
  EXPECT_LE(afterClose[2], afterClose[0] * 12 / 10)
      << "resident after the first close " << afterClose[0] << ", after the third " << afterClose[2];
}

TEST_F(TextDiffWindowTest, RefusalsShowOneErrorAndCloseTheWindow) {
  struct Case {
    std::string Name;
    // Replaces one of the two files that Request has just written, so it must run after Request
    // and before the window is built.
    std::function<void()> Prepare;
    QString Message;
  };
  // The binary case passes the length 3 explicitly, since a string built from the literal alone
  // would end at the zero byte. In the other case one byte over the limit still reads as 512MB,
  // and the empty right file as 0MB.
  const std::vector<Case> cases = {
      {"binary", [this] { test::WriteFile(dir_ / "work" / "a.txt", std::string("a\0b", 3)); },
       QStringLiteral("Binary files are not supported in this text diff view.")},
      {"too large",
       [this] { WriteSparse(dir_ / "left" / "a.txt", TextDiffSizeCheck::kRefusalLimit + 1); },
       QStringLiteral("File too large for in-app text diff (limit 512MB). Left: 512MB, Right: 0MB")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    driver_.Messages.clear();
    TextDiffRequest request = Request("a\n", "");
    c.Prepare();
    TextDiffWindow window(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
    ShowAndWait(window);
    // The load may report its end before the window is hidden, so the closing is waited for
    // separately. The window lives on the stack, so its labels can still be read afterwards.
    ASSERT_TRUE(test::Eventually([&] { return !window.isVisible(); }));
    ASSERT_EQ(driver_.Messages.size(), 1u);
    EXPECT_EQ(driver_.Messages[0].Title, "Text diff not available");
    EXPECT_EQ(driver_.Messages[0].Message, c.Message);
    EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Error);
    EXPECT_TRUE(driver_.Messages[0].Details.startsWith("Snapshot : " + request.Left.FilePath + "\nTarget   : "));
    EXPECT_EQ(Find<QLabel>(window, "StatusText")->text(), "Failed");
    // Drops the left file, huge in the second case, so that the next Request writes it anew.
    std::filesystem::remove(dir_ / "left" / "a.txt");
  }
}

TEST_F(TextDiffWindowTest, ALargeFileAsksFirstAndNoClosesWithoutAFurtherMessage) {
  for (const R answer : {R::No, R::Yes}) {
    driver_.Messages.clear();
    TextDiffRequest request = Request("", "");
    // Zero bytes: past the question, the load refuses it as binary.
    WriteSparse(dir_ / "work" / "a.txt", TextDiffSizeCheck::kConfirmationLimit + 1);
    // Set before the window exists, because the question comes up while ShowAndWait is still
    // waiting.
    driver_.Answer(answer);
    TextDiffWindow window(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
    ShowAndWait(window);
    ASSERT_TRUE(test::Eventually([&] { return !window.isVisible(); }));
    // Stops the test before the first message is read from an empty list.
    ASSERT_GE(driver_.Messages.size(), 1u);
    const auto& question = driver_.Messages[0];
    EXPECT_EQ(question.Title, "Large text diff");
    EXPECT_EQ(question.Buttons, MessageWindowButtons::YesNo);
    EXPECT_EQ(question.DefaultResult, R::No);
    EXPECT_EQ(question.Icon, MessageWindowIcon::Warning);
    EXPECT_TRUE(question.Details.contains("Target size   : 256 MB\n\n")) << question.Details.toStdString();
    // With No the question stays the only message. With Yes the load goes on, meets the zero bytes
    // and adds its refusal, so the answer is shown to matter without a diff of 256 MB.
    if (answer == R::No) {
      EXPECT_EQ(driver_.Messages.size(), 1u);
    } else {
      ASSERT_EQ(driver_.Messages.size(), 2u);
      EXPECT_EQ(driver_.Messages[1].Message, "Binary files are not supported in this text diff view.");
    }
  }
}

TEST_F(TextDiffWindowTest, ClosingDuringTheLoadEndsItWithoutAMessage) {
  std::string big;
  // Many lines with only 977 different texts keep the load busy long enough for the close to
  // arrive while it is still running.
  for (int i = 0; i < 200'000; ++i) big += "line " + std::to_string(i % 977) + "\n";
  TextDiffWindow window(Request(big, big + "tail\n"), GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  QSignalSpy finished(&window, &TextDiffWindow::LoadFinished);
  window.show();
  ASSERT_TRUE(test::Eventually([&] { return window.IsLoading(); }));
  window.close();
  EXPECT_FALSE(window.IsExtracting());
  // The load reports its end even though the window was closed, and the window object must stay
  // alive until then.
  ASSERT_TRUE(test::Eventually([&] { return finished.count() >= 1; }));
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(driver_.Messages.empty());
  // An interrupted load does not count as loaded, and the close by the user brings up no error
  // either.
  EXPECT_FALSE(window.HasLoaded());
}

// A real workspace: "a.txt" saved as "one" and "two", "three" in the working folder. The window
// runs kovra through the stand-in beside the test program, which hands each run to the real one.
class TextDiffTargetTest : public TextDiffWindowTest {
 protected:
  void SetUp() override {
    workspace_.Write("a.txt", "one\n");
    workspace_.Run({"save", "-m", "first"});
    workspace_.Write("a.txt", "two\n");
    workspace_.Run({"save", "-m", "second"});
    workspace_.Write("a.txt", "three\n");
    // Ordered by seq, so ids_[0] is the snapshot holding "one" and ids_[1] the one holding "two".
    // The working folder's "three" is in neither.
    ids_ = workspace_.Query((workspace_.Path() / ".kovra/store/manifests/manifest.db").string(),
                            "SELECT snapshot_id FROM snapshots ORDER BY seq;");
    // A fatal failure in SetUp keeps the test body from running, so the tests can index both ids
    // without checking.
    ASSERT_EQ(ids_.size(), 2u);
    // Each run is handed to the real kovra once released, so a test can look at the window
    // while an extraction is running.
    kovra_.Hold();
    // The script first waits while runs are held, then passes the recorded arguments to the real
    // program. They are separated by zero bytes, which is what -0 expects, so spaces inside an
    // argument survive.
    kovra_.SetHook(std::string(test::FakeKovra::kWaitWhileHeld) +
                   "xargs -0 \"$KOVRA_REAL\" < \"$KOVRA_FAKE_DIR/run$1/argv\"\n");
    test::WriteFile(dir_ / "left" / "a.txt", "one\n");
  }
  // Lets held runs continue. A test that starts kovra without calling this would wait for a run
  // that never ends.
  void Release() { kovra_.Release(); }
  TextDiffRequest WorkspaceRequest() {
    TextDiffRequest request;
    // With a workspace root the target box is enabled, so the comparison can move from the working
    // file to a snapshot.
    request.WorkspaceRoot = QString::fromStdString(workspace_.Str());
    request.Left = {Q(dir_ / "left" / "a.txt"), QStringLiteral("a.txt"), QStringLiteral("main"),
                    QString::fromStdString(ids_[0]), true, std::nullopt};
    request.Right = {Q(workspace_.Path() / "a.txt"), QStringLiteral("a.txt"), {}, {}, false, std::nullopt};
    return request;
  }
  // Gives the right text of the first row, or an empty string without rows. The workspace's
  // versions of a.txt differ in their first line, so this tells which one is shown.
  QString RightText(const TextDiffWindow& window) {
    const auto& rows = Find<TextDiffRowsView>(window, "RowsList")->Rows();
    return rows.empty() ? QString() : rows.Text(0, DiffHalf::Right);
  }

  test::KovraWorkspace workspace_;
  test::FakeKovra kovra_;
  std::vector<std::string> ids_;
};

TEST_F(TextDiffTargetTest, ASnapshotTargetIsExtractedPrivatelyAndGoesWithTheWorkingFolderOrTheWindow) {
  auto window = std::make_unique<TextDiffWindow>(WorkspaceRequest(), GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  ShowAndWait(*window);
  EXPECT_EQ(RightText(*window), "three");
  auto* target = Find<QComboBox>(*window, "CompareTargetCombo");
  ASSERT_TRUE(target->isEnabled());

  // While the extraction runs, the target boxes take no input. The runner waits in its own
  // event loop; this timer looks once the stand-in has started, then lets it go on.
  bool checked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Does nothing until a run has started; before that there is no extraction to look at.
    if (kovra_.Runs() < 1) return;
    watch.stop();
    EXPECT_TRUE(window->IsExtracting());
    EXPECT_FALSE(target->isEnabled());
    EXPECT_FALSE(Find<QComboBox>(*window, "TargetSnapshotCombo")->isEnabled());
    checked = true;
    // Comes after the checks, because the extraction may finish and enable the boxes again as soon
    // as it is released.
    Release();
  });
  watch.start(5);
  // Created after the first load, so it counts only the load that the new target causes.
  QSignalSpy finished(window.get(), &TextDiffWindow::LoadFinished);
  window->activateWindow();
  ASSERT_TRUE(test::Eventually([&] { return QApplication::activeWindow() == window.get(); }));
  // Disabling a focused widget takes its focus away. The box gets the focus first so that its
  // return after the run can be checked.
  target->setFocus(Qt::MouseFocusReason);
  // Index 1 is the snapshot target, and index 0 the working folder.
  target->setCurrentIndex(1);
  ASSERT_TRUE(test::Eventually([&] { return finished.count() >= 1; }));
  // Shows that the timer really looked during the run; without it the checks inside could be
  // skipped unnoticed.
  EXPECT_TRUE(checked);
  EXPECT_TRUE(target->isEnabled());
  EXPECT_EQ(window->focusWidget(), target) << "the box that started the run has the keys again";
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"extract", "--space", "main", "--output", window->CompareTargetTempFolder(),
                                         QString::fromStdString(ids_[0]), "--file", "a.txt"}));
  // Copied now, because the folder is expected to be gone once the target changes back.
  const std::filesystem::path cache = window->CompareTargetTempFolder().toStdString();
  EXPECT_EQ(cache.parent_path().filename(), "comparecache");
  // Owner rights only, mode 0700: group and others can neither list nor enter the folder with the
  // extracted copy.
  EXPECT_EQ(std::filesystem::status(cache).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(RightText(*window), "one") << "the left side's snapshot is the first target";
  EXPECT_EQ(Find<QLabel>(*window, "RightCompareTypeText")->text(), "snapshot");
  EXPECT_TRUE(Find<QLabel>(*window, "WorkspaceSizeText")->text().endsWith(" (extracted)"));

  // Back to the working folder: the extracted copy is gone.
  QSignalSpy again(window.get(), &TextDiffWindow::LoadFinished);
  target->setCurrentIndex(0);
  ASSERT_TRUE(test::Eventually([&] { return again.count() >= 1; }));
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_EQ(window->RightFilePath(), Q(workspace_.Path() / "a.txt"));
  EXPECT_EQ(RightText(*window), "three");

  // The newest snapshot of the list, then closing the window: that copy goes with it.
  QSignalSpy third(window.get(), &TextDiffWindow::LoadFinished);
  target->setCurrentIndex(1);
  ASSERT_TRUE(test::Eventually([&] { return third.count() >= 1; }));
  QSignalSpy fourth(window.get(), &TextDiffWindow::LoadFinished);
  auto* snapshots = Find<QComboBox>(*window, "TargetSnapshotCombo");
  ASSERT_EQ(snapshots->currentText(), QString::fromStdString(ids_[0]));
  // The list is newest first, so index 0 is the second snapshot, whose text is "two".
  snapshots->setCurrentIndex(0);
  ASSERT_TRUE(test::Eventually([&] { return fourth.count() >= 1; }));
  EXPECT_EQ(RightText(*window), "two");
  // One run for the first switch, one for the switch back to the snapshot and one for the other
  // snapshot. The deleted first copy is not reused, it is extracted again.
  EXPECT_EQ(kovra_.Runs(), 3);
  const std::filesystem::path last = window->CompareTargetTempFolder().toStdString();
  ASSERT_TRUE(std::filesystem::exists(last / "a.txt"));
  // The copy is made read-only to show that this does not keep the window from removing it.
  std::filesystem::permissions(last / "a.txt", std::filesystem::perms::owner_read);
  window->close();
  // Checked without waiting, so the removal has to be finished when close returns. The window
  // object itself still exists here.
  EXPECT_FALSE(std::filesystem::exists(last));
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(TextDiffTargetTest, ARequestWithASnapshotRightSideOpensAtThatSnapshotWithoutExtracting) {
  Release();
  TextDiffRequest request = WorkspaceRequest();
  test::WriteFile(dir_ / "right" / "a.txt", "two\n");
  // Keeps the working file's side before Right is overwritten on the next line; the order of the
  // two matters.
  request.WorkspaceSide = request.Right;
  // The id carries a leading "@" here, while the snapshot box is expected to select and show the
  // plain id.
  request.Right = {Q(dir_ / "right" / "a.txt"), QStringLiteral("a.txt"), QStringLiteral("main"),
                   "@" + QString::fromStdString(ids_[1]), true, std::nullopt};
  request.RightIsSnapshot = true;
  TextDiffWindow window(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  ShowAndWait(window);
  EXPECT_EQ(Find<QComboBox>(window, "CompareTargetCombo")->currentIndex(), 1);
  EXPECT_EQ(Find<QComboBox>(window, "TargetSpaceCombo")->currentText(), "main");
  EXPECT_EQ(Find<QComboBox>(window, "TargetSnapshotCombo")->currentText(), QString::fromStdString(ids_[1]));
  EXPECT_EQ(kovra_.Runs(), 0);
  // The copy on the right came with the request, so the window has made no temporary folder of its
  // own.
  EXPECT_EQ(window.CompareTargetTempFolder(), "");
  EXPECT_EQ(RightText(window), "two");
}

TEST_F(TextDiffTargetTest, KeysScrollTheRowsAndNeverTurnTheTargetBoxes) {
  Release();
  std::string left;
  std::string right;
  for (int i = 0; i < 500; ++i) {
    left += "line " + std::to_string(i) + "\n";
    // Numbers 0, 50 and so on up to 450 differ, which gives the ten modified lines expected below.
    right += (i % 50 == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  test::WriteFile(dir_ / "left" / "a.txt", left);
  test::WriteFile(dir_ / "right" / "a.txt", right);
  TextDiffRequest request = WorkspaceRequest();
  request.WorkspaceSide = request.Right;
  request.Right = {Q(dir_ / "right" / "a.txt"), QStringLiteral("a.txt"), QStringLiteral("main"),
                   QString::fromStdString(ids_[1]), true, std::nullopt};
  request.RightIsSnapshot = true;
  TextDiffWindow window(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  ShowAndWait(window);
  auto* rows = Find<TextDiffRowsView>(window, "RowsList");
  ASSERT_EQ(window.focusWidget(), rows);
  window.activateWindow();
  ASSERT_TRUE(test::Eventually([&] { return QApplication::focusWidget() == rows; }));
  auto* target = Find<QComboBox>(window, "CompareTargetCombo");
  auto* snapshot = Find<QComboBox>(window, "TargetSnapshotCombo");
  // Collects what a changed target would alter: the three boxes, the right file's path and the
  // badges. Comparing the lists before and after shows that no key reached a box.
  const auto compared = [&] {
    return QStringList{target->currentText(),
                       Find<QComboBox>(window, "TargetSpaceCombo")->currentText(),
                       snapshot->currentText(),
                       window.RightFilePath(),
                       Find<QLabel>(window, "InsertedBadgeText")->text(),
                       Find<QLabel>(window, "DeletedBadgeText")->text(),
                       Find<QLabel>(window, "ModifiedBadgeText")->text(),
                       Find<QLabel>(window, "LinesBadgeText")->text()};
  };
  const QStringList before = compared();
  ASSERT_EQ(before[0], "snapshot");
  ASSERT_EQ(before[6], "Modified: 10");
  QSignalSpy loads(&window, &TextDiffWindow::LoadFinished);
  QScrollBar* bar = rows->verticalScrollBar();
  // Leaves room for a full page from row 1, so 1 + pageStep is not cut off at the maximum.
  ASSERT_GT(bar->maximum(), bar->pageStep());

  // Already at the top, so Up must leave the value at 0 rather than go below it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(bar->value(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(bar->value(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), 1 + bar->pageStep());
  QTest::keyClick(QApplication::focusWidget(), 's');
  EXPECT_EQ(bar->value(), 1 + bar->pageStep());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), bar->maximum());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);

  // A box a click or Tab gave the focus: the navigation keys still scroll the rows, a typed
  // character picks nothing.
  for (QComboBox* box : {target, snapshot}) {
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, 's');
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->pageStep());
    EXPECT_EQ(QApplication::focusWidget(), rows);
    QTest::keyClick(rows, Qt::Key_Home);
  }
  // Lets anything the keys may have queued take effect before the state is compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(compared(), before);
  EXPECT_EQ(loads.count(), 0);
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(TextDiffTargetTest, RestoreThisSideRestoresTheFileAndClosesTheWindow) {
  Release();
  TextDiffWindow window(WorkspaceRequest(), GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  ShowAndWait(window);
  // Takes the menu that belongs to the card with this name; its first action restores the side and
  // its second extracts it.
  const auto menuActions = [&window](const char* card) {
    return Find<QFrame>(window, card)->findChild<QMenu*>()->actions();
  };
  const auto left = menuActions("SnapshotPanelCard");
  const auto right = menuActions("TargetPanelCard");
  ASSERT_EQ(left.size(), 2);
  EXPECT_EQ(left[0]->text(), "Restore this side to workspace...");
  EXPECT_EQ(left[1]->text(), "Extract this side...");
  EXPECT_TRUE(left[0]->isEnabled());
  EXPECT_TRUE(left[1]->isEnabled());
  EXPECT_FALSE(right[0]->isEnabled()) << "the working folder's own copy";
  EXPECT_FALSE(right[1]->isEnabled());

  // Prepared before the trigger, so that the confirmation question finds its answer.
  driver_.Answer(R::Yes);
  left[0]->trigger();
  ASSERT_TRUE(test::Eventually([&] { return !window.isVisible(); }));
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"restore", "--space", "main", QString::fromStdString(ids_[0]), "--path",
                                         "a.txt"}));
  // The working copy held "three" until now, so "one" shows that the real program ran and wrote
  // the first snapshot's version.
  EXPECT_EQ(test::ReadFile(workspace_.Path() / "a.txt"), "one\n");
}

}  // namespace
}  // namespace kovra::gui
