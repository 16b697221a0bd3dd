// The text comparison window's layout: the header strip with the change badges, the two side
// cards, the warning banner and the comparison area (column titles, the painted rows, the change
// map and the shared horizontal scroll bar), with the object names tests find the controls by.
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/ElidedComboBox.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/windows/textdiff/DiffOverviewBar.h"
#include "gui/windows/textdiff/TextDiffRowsView.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// The label has no parent yet; the card's grid layout gives it one when the label is added, and
// that parent then owns it.
QLabel* FieldLabel(const QString& text) {
  auto* label = new QLabel(text);
  StyleClasses::Set(*label, {QStringLiteral("KovraDim")});
  label->setFont(AppFonts::Sized(AppFonts::Ui(), 11));
  return label;
}

// Builds a selector box whose object name and font depend on its use; mono is set for the two
// boxes that hold snapshot ids. The minimum width has to leave room for two cards side by side: 2
// x (260 + 12 spacing + 32 margins) + 1 divider = 609 pixels, so at the window's minimum width of
// 860 the two label columns share 251.
QComboBox* Combo(const char* name, bool mono) {
  auto* combo = Named(new ElidedComboBox(), name);
  combo->setFixedHeight(34);
  combo->setMinimumWidth(260);
  combo->setFont(AppFonts::Sized(mono ? AppFonts::Mono() : AppFonts::Ui(), 12));
  ComboBoxMenuPaletteStyler::Attach(*combo);
  return combo;
}

// Fixes only the thickness; the layout that takes the line stretches it along the other direction.
QFrame* Divider(bool vertical) {
  auto* line = new QFrame();
  StyleClasses::Set(*line, {QStringLiteral("KovraDivider")});
  if (vertical) {
    line->setFixedWidth(1);
  } else {
    line->setFixedHeight(1);
  }
  return line;
}

// Returns one complete style rule, so a caller can append further rules to it. HexArgb puts the
// alpha first, which Qt style sheets accept: opaque white for QLabel and color gives "QLabel {
// color: #ffffffff; }".
QString ColorRule(const char* selector, const char* property, std::string_view brush) {
  return QStringLiteral("%1 { %2: %3; }")
      .arg(QString::fromLatin1(selector), QString::fromLatin1(property),
           ThemeBrushes::Color(brush).name(QColor::HexArgb));
}

}  // namespace

// Stacks the header, cards, banner and comparison area without gaps. Only the comparison area has
// a stretch factor, so it takes the extra height when the window grows.
void TextDiffWindow::InitializeComponent() {
  setWindowTitle(QStringLiteral("Compare"));
  resize(990, 690);
  setMinimumSize(860, 520);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(BuildHeader());
  root->addWidget(BuildCards());
  banner_ = Named(new QFrame(), "Banner");
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(12, 6, 12, 6);
  bannerText_ = Named(new QLabel(), "BannerText");
  // A long warning wraps and makes the banner taller instead of pushing the window wider.
  bannerText_->setWordWrap(true);
  bannerLayout->addWidget(bannerText_);
  // A hidden widget takes no room in the layout, so the cards and the comparison area touch until
  // a warning is shown.
  banner_->hide();
  root->addWidget(banner_);
  root->addWidget(BuildComparisonArea(), 1);
  // Has to come last: it uses controls made by all three builders, and its findChild call finds
  // the overview frame only once the comparison area belongs to the window.
  ApplyThemeColors();
}

// Builds the strip from the title, the status line and the badges. The last two start hidden, so
// at first the strip is only as tall as its title.
QWidget* TextDiffWindow::BuildHeader() {
  auto* header = Named(new QFrame(), "HeaderStrip", QStringLiteral("KovraHeaderLine"));
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(4);
  headerText_ = Named(new QLabel(QStringLiteral("Text Diff")), "HeaderText");
  headerText_->setFont(AppFonts::Sized(AppFonts::Ui(), 16, QFont::DemiBold));
  layout->addWidget(headerText_);
  statusText_ = Named(new QLabel(), "StatusText", QStringLiteral("KovraDim"));
  statusText_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  // The explicit hide also keeps the label hidden when the window itself is shown.
  statusText_->hide();
  layout->addWidget(statusText_);

  statsBadges_ = Named(new QWidget(), "StatsBadgesPanel");
  auto* badges = new QHBoxLayout(statsBadges_);
  badges->setContentsMargins(0, 0, 0, 0);
  badges->setSpacing(8);
  // Puts a label in a frame of its own and returns the label, whose text changes later. The frame
  // is handed out only where frameOut is given: the lines badge needs it because ApplyThemeColors
  // styles that frame directly, while the other three get their look from their style classes.
  const auto badge = [badges](const char* name, const QString& text, const QString& frameClass,
                              const QString& textClass, QFrame** frameOut) {
    auto* frame = new QFrame();
    StyleClasses::Set(*frame, {frameClass});
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = Named(new QLabel(text), name, textClass);
    frameLayout->addWidget(label);
    badges->addWidget(frame);
    if (frameOut != nullptr) *frameOut = frame;
    return label;
  };
  const QString meta = QStringLiteral("HeaderMetaBadge");
  const QString metaText = QStringLiteral("HeaderMetaBadgeText");
  insertedBadgeText_ = badge("InsertedBadgeText", QStringLiteral("Inserted: 0"), meta, metaText, nullptr);
  deletedBadgeText_ = badge("DeletedBadgeText", QStringLiteral("Deleted: 0"), meta, metaText, nullptr);
  modifiedBadgeText_ = badge("ModifiedBadgeText", QStringLiteral("Modified: 0"), meta, metaText, nullptr);
  linesBadgeText_ = badge("LinesBadgeText", QStringLiteral("0 lines"), QStringLiteral("TextDiffStatBadgeLines"),
                          QStringLiteral("TextDiffStatBadgeLinesText"), &linesBadge_);
  linesBadgeText_->setFont(AppFonts::Sized(AppFonts::Ui(), 10, QFont::DemiBold));
  // The trailing stretch takes the spare width, so the badges stay together at the left at their
  // natural size.
  badges->addStretch(1);
  statsBadges_->hide();
  layout->addWidget(statsBadges_);
  return header;
}

// Creates the controls of both sides first, since the card helper only arranges controls that
// already exist. The left card merely displays its snapshot; the right card is where the compare
// target is chosen.
QWidget* TextDiffWindow::BuildCards() {
  auto* cards = Named(new QWidget(), "SideCards");
  auto* layout = new QHBoxLayout(cards);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Lays out one side as a grid with captions in column 0 and controls in column 1, which takes
  // all the extra width. The size label sits in row 4 without a caption, directly under the path
  // it belongs to.
  const auto card = [](const char* name, QComboBox* type, QComboBox* space, QComboBox* snapshot,
                       QLabel* path, QLabel* size) {
    auto* frame = Named(new QFrame(), name);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->addWidget(FieldLabel(QStringLiteral("Type")), 0, 0);
    grid->addWidget(type, 0, 1);
    grid->addWidget(FieldLabel(QStringLiteral("Space")), 1, 0);
    grid->addWidget(space, 1, 1);
    grid->addWidget(FieldLabel(QStringLiteral("Snapshot")), 2, 0);
    grid->addWidget(snapshot, 2, 1);
    grid->addWidget(FieldLabel(QStringLiteral("Path")), 3, 0);
    grid->addWidget(path, 3, 1);
    grid->addWidget(size, 4, 1);
    grid->setColumnStretch(1, 1);
    return frame;
  };
  const auto pathText = [](const char* name) {
    // Cut at the end, whole in the tool tip.
    auto* label = Named(new ElidedLabel(), name);
    label->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
    return label;
  };
  snapshotTypeCombo_ = Combo("SnapshotTypeCombo", false);
  snapshotSpaceCombo_ = Combo("SnapshotSpaceCombo", false);
  snapshotIdCombo_ = Combo("SnapshotIdCombo", true);
  // These boxes only display the left side. They refuse focus and mouse input instead of being
  // disabled, so they keep the normal look rather than the greyed one.
  for (QComboBox* display : {snapshotTypeCombo_, snapshotSpaceCombo_, snapshotIdCombo_}) {
    display->setFocusPolicy(Qt::NoFocus);
    display->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The first item added to an empty box becomes current, so each display box has index 0 selected
  // from the start, even where its text is still empty.
  snapshotTypeCombo_->addItem(QStringLiteral("snapshot"));
  snapshotSpaceCombo_->addItem(QString());
  snapshotIdCombo_->addItem(QString());
  compareTargetCombo_ = Combo("CompareTargetCombo", false);
  // The order is relied on elsewhere: OnCompareTargetChanged, InitCompareTargetUi and
  // GetCurrentRightSide take index 0 as the workspace and index 1 as a snapshot.
  compareTargetCombo_->addItems({QStringLiteral("workspace"), QStringLiteral("snapshot")});
  // Stays disabled until InitCompareTargetUi finds a workspace root.
  compareTargetCombo_->setEnabled(false);
  targetSpaceCombo_ = Combo("TargetSpaceCombo", false);
  targetSnapshotCombo_ = Combo("TargetSnapshotCombo", true);
  snapshotFileText_ = pathText("SnapshotFileText");
  workspaceFileText_ = pathText("WorkspaceFileText");
  snapshotSizeText_ = Named(new QLabel(), "SnapshotSizeText", QStringLiteral("KovraDim"));
  workspaceSizeText_ = Named(new QLabel(), "WorkspaceSizeText", QStringLiteral("KovraDim"));
  snapshotCard_ = card("SnapshotPanelCard", snapshotTypeCombo_, snapshotSpaceCombo_, snapshotIdCombo_,
                       snapshotFileText_, snapshotSizeText_);
  targetCard_ = card("TargetPanelCard", compareTargetCombo_, targetSpaceCombo_, targetSnapshotCombo_,
                     workspaceFileText_, workspaceSizeText_);
  // Equal stretch factors share the width left beside the one-pixel divider evenly between the
  // cards.
  layout->addWidget(snapshotCard_, 1);
  layout->addWidget(Divider(true));
  layout->addWidget(targetCard_, 1);
  return cards;
}

// Uses a grid of four columns (left, divider, right, change map) and four rows (titles, line,
// compared rows, horizontal scroll bar). The rows view spans the first three columns because it
// paints both sides itself.
QWidget* TextDiffWindow::BuildComparisonArea() {
  auto* area = Named(new QFrame(), "ComparisonArea", QStringLiteral("KovraHeaderLine"));
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  const auto typeText = [](const char* name, const QString& text) {
    auto* label = Named(new QLabel(text), name);
    label->setFont(AppFonts::Sized(AppFonts::Ui(), 11, QFont::DemiBold));
    label->setContentsMargins(12, 6, 12, 6);
    return label;
  };
  leftCompareTypeText_ = typeText("LeftCompareTypeText", QStringLiteral("snapshot"));
  rightCompareTypeText_ = typeText("RightCompareTypeText", QStringLiteral("workspace"));
  grid->addWidget(leftCompareTypeText_, 0, 0);
  grid->addWidget(Divider(true), 0, 1);
  grid->addWidget(rightCompareTypeText_, 0, 2);
  grid->addWidget(Divider(false), 1, 0, 1, 4);
  rows_ = new TextDiffRowsView();
  grid->addWidget(rows_, 2, 0, 1, 3);
  auto* overviewFrame = Named(new QFrame(), "OverviewFrame");
  overviewFrame->setFixedWidth(16);
  auto* overviewLayout = new QHBoxLayout(overviewFrame);
  // The left margin of one pixel keeps the map clear of the border line that ApplyThemeColors
  // draws on that edge.
  overviewLayout->setContentsMargins(1, 0, 0, 0);
  overview_ = new DiffOverviewBar();
  overviewLayout->addWidget(overview_);
  // Spans rows 2 and 3, so the map keeps its height when the horizontal scroll bar appears and
  // shortens the rows view.
  grid->addWidget(overviewFrame, 2, 3, 2, 1);
  hscroll_ = Named(new QScrollBar(Qt::Horizontal), "HScroll");
  hscroll_->hide();
  grid->addWidget(hscroll_, 3, 0, 1, 3);
  // Only the two text columns stretch, and equally; the divider and the map keep their fixed
  // widths.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(2, 1);
  // Both scroll bars must exist before they are attached. The horizontal one belongs to this grid,
  // the vertical one to the rows view, and the map follows the latter.
  rows_->AttachHorizontalScrollBar(hscroll_);
  overview_->AttachScrollBar(rows_->verticalScrollBar());
  return area;
}

// The colours the theme style sheet does not give by class: resolved now, and again whenever the
// theme changes the application's palette.
void TextDiffWindow::ApplyThemeColors() {
  if (banner_ == nullptr) return;  // a change event while the controls are being built
  // The rule names the object because QLabel derives from QFrame: a plain QFrame selector would
  // also match the label inside and draw a second border around the text.
  banner_->setStyleSheet(QStringLiteral("QFrame#Banner { background-color: %1; border: 1px solid %2; }")
                             .arg(ThemeBrushes::Color("KovraWarningBannerBrush").name(QColor::HexArgb),
                                  ThemeBrushes::Color("KovraWarningBorderBrush").name(QColor::HexArgb)));
  bannerText_->setStyleSheet(ColorRule("QLabel", "color", "KovraWarningTextBrush"));
  linesBadge_->setStyleSheet(
      QStringLiteral("QFrame { background-color: %1; border: 1px solid %2; border-radius: 9px; "
                     "padding: 3px 9px; }")
          .arg(ThemeBrushes::Color("KovraDiffBadgeBackgroundBrush").name(QColor::HexArgb),
               ThemeBrushes::Color("KovraDiffBadgeBorderBrush").name(QColor::HexArgb)));
  // The badge frame's rule above selects every QFrame, so it reaches this label too. The second
  // rule here takes the background, border and padding off again; a widget's own sheet wins over
  // its parent's.
  linesBadgeText_->setStyleSheet(ColorRule("QLabel", "color", "KovraDiffBadgeTextBrush") +
                                 QStringLiteral(" QLabel { background: transparent; border: none; padding: 0; }"));
  leftCompareTypeText_->setStyleSheet(ColorRule("QLabel", "color", "KovraAccentBrush"));
  rightCompareTypeText_->setStyleSheet(ColorRule("QLabel", "color", "KovraAccentBrush"));
  // No member holds this frame, so it is looked up by name; the name must stay the same as in
  // BuildComparisonArea.
  findChild<QFrame*>(QStringLiteral("OverviewFrame"))
      ->setStyleSheet(QStringLiteral("QFrame#OverviewFrame { border: none; border-left: 1px solid %1; }")
                          .arg(ThemeBrushes::Color("KovraBorderBrush").name(QColor::HexArgb)));
}

}  // namespace kovra::gui
