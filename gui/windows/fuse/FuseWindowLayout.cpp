// The fuse window's layout: the working-folder header, the snapshot browser (space list, jump
// box and snapshot list beside the Overview, Files and Notes tabs), the fuse settings panel with
// the LEFT and RIGHT cards, and the busy overlay, with the object names the window's code and the
// tests find the controls by.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/windows/fuse/FuseWindow.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/controls/RuledSplitter.h"
#include "gui/kit/snapshot/SnapshotCardDelegate.h"
#include "gui/kit/snapshot/SnapshotDetailsPane.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// In logical pixels, for the label's fixed size and the painted square alike, so the icon fills
// its label exactly.
constexpr int kSectionIconSize = 18;

// Returns a one-pixel-high line without a parent; the caller has to put it in a layout, which
// gives it an owner.
QFrame* Rule(const QString& styleClass) {
  auto* rule = new QFrame();
  StyleClasses::Set(*rule, {styleClass});
  rule->setFixedHeight(1);
  return rule;
}

// A text that is cut at its box instead of widening the window.
QLabel* FuseCut(QLabel* label) {
  // With the Ignored policy the layout takes no notice of the text's width, neither as a wish nor
  // as a minimum, and the label gets whatever width is left.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

// Fills the control pointers that the window's other methods use, so it has to run before any of
// them touches a control, and only once, since a widget takes a single top-level layout.
void FuseWindow::BuildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(BuildHeader());
  auto* body = new QVBoxLayout();
  body->setContentsMargins(16, 14, 16, 12);
  // The stretch of 1 here and on the body gives spare height to the browser; the header and the
  // settings panel keep the height they ask for.
  body->addWidget(BuildBrowser(), 1);
  root->addLayout(body, 1);
  root->addWidget(BuildSettingsPanel());

  // The overlay belongs to no layout, so its geometry has to be set by hand to cover the window.
  // It is created after the other children because a later sibling is stacked on top; built
  // earlier, it would lie beneath them.
  busyOverlay_ = Named(new QFrame(this), "BusyOverlay", QStringLiteral("BusyOverlay"));
  // Lets the overlay take keyboard focus, so focus can be moved away from the controls it covers.
  busyOverlay_->setFocusPolicy(Qt::StrongFocus);
  busyOverlay_->hide();
}

// Starts in the state without a folder: the path label is hidden and the state label reads "(not
// selected)".
QWidget* FuseWindow::BuildHeader() {
  auto* header = Named(new QFrame(), "FuseHeader", QStringLiteral("KovraHeaderLine"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(0);
  auto* badge = Named(new QFrame(), "WorkingFolderBadge", QStringLiteral("HeaderMetaBadge"));
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->addWidget(StyledLabel(QStringLiteral("Working Folder"), QStringLiteral("HeaderMetaBadgeText")));
  row->addWidget(badge, 0, Qt::AlignVCenter);
  row->addSpacing(12);
  workingFolderPathText_ = FuseCut(Named(new QLabel(), "WorkingFolderPathText", QStringLiteral("HeaderMetaPath")));
  workingFolderPathText_->hide();
  row->addWidget(workingFolderPathText_, 1, Qt::AlignVCenter);
  workingFolderStateText_ =
      Named(new QLabel(QStringLiteral("(not selected)")), "WorkingFolderStateText", QStringLiteral("HeaderMeta"));
  workingFolderStateText_->setContentsMargins(8, 0, 0, 0);
  row->addWidget(workingFolderStateText_, 0, Qt::AlignVCenter);
  // While the path label is hidden nothing else in the row expands, and this spacer takes the free
  // width so that the state text stays beside the badge. Once the path shows, its stretch of 1
  // wins over the 0 here.
  row->addStretch(0);
  return header;
}

QWidget* FuseWindow::BuildBrowser() {
  auto* split = Named(new RuledSplitter(), "FuseBrowserSplitter");
  QWidget* list = BuildListColumn();
  QWidget* detail = BuildDetailColumn();
  // The minimum widths and the ban on collapsing work together: dragging the divider can neither
  // squeeze a column below its minimum nor fold it away.
  list->setMinimumWidth(320);
  detail->setMinimumWidth(360);
  split->addWidget(list);
  split->addWidget(detail);
  split->setChildrenCollapsible(false);
  // Later width changes are shared out 21 to 29, the same ratio as the initial sizes, so resizing
  // the window keeps the proportions. Both calls address columns already added, hence their place
  // after addWidget.
  split->setStretchFactor(0, 21);
  split->setStretchFactor(1, 29);
  // Only the ratio counts, because the splitter scales the sizes to the width it has: with 1000
  // pixels to share, the list gets 420 and the details 580.
  split->setSizes({2100, 2900});
  return split;
}

QWidget* FuseWindow::BuildListColumn() {
  auto* column = new QWidget();
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 8, 0);
  rows->setSpacing(0);
  rows->addWidget(StyledLabel(QStringLiteral("SPACE"), QStringLiteral("SectionCaption")));
  rows->addSpacing(6);
  spaceCombo_ = Named(new QComboBox(), "SpaceCombo", QStringLiteral("FuseComboBox"));
  spaceCombo_->setFixedHeight(32);
  spaceCombo_->setAccessibleName(QStringLiteral("Space"));
  ComboBoxMenuPaletteStyler::Attach(*spaceCombo_);
  rows->addWidget(spaceCombo_);
  rows->addSpacing(16);
  searchBox_ = Named(new QLineEdit(), "SearchBox");
  searchBox_->setFixedHeight(32);
  searchBox_->setPlaceholderText(QStringLiteral("Jump by id or date"));
  searchBox_->setAccessibleName(QStringLiteral("Jump by id or date"));
  rows->addWidget(searchBox_);
  rows->addSpacing(10);
  snapshotList_ = Named(new QListView(), "SnapshotList", QStringLiteral("SnapshotCardList"));
  snapshotList_->setSelectionMode(QAbstractItemView::SingleSelection);
  snapshotList_->setMouseTracking(true);
  // The list may measure one row and use its size for all, which holds only as long as the
  // delegate gives every card the same height.
  snapshotList_->setUniformItemSizes(true);
  snapshotList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Without a horizontal bar, whatever a card paints beyond the list's width can't be scrolled to.
  snapshotList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  snapshotList_->setAccessibleName(QStringLiteral("Snapshots"));
  // A view doesn't own its model or its delegate, so each gets a parent that deletes it: the
  // window for the model, the list for the delegate.
  model_ = new SnapshotListModel(this);
  snapshotList_->setModel(model_);
  snapshotList_->setItemDelegate(new SnapshotCardDelegate(snapshotList_));
  rows->addWidget(snapshotList_, 1);
  return column;
}

QWidget* FuseWindow::BuildDetailColumn() {
  // The left margin of 8 mirrors the list column's right margin, leaving the same gap on both
  // sides of the divider.
  detailPane_ = new SnapshotDetailsPane({.Margins = QMargins(8, 0, 0, 0)});
  connect(detailPane_, &SnapshotDetailsPane::NoteOpenRequested, this, [this] { OnNoteOpen(); });
  return detailPane_;
}

// Builds either card from one recipe; the flag picks the texts, the object names and the members
// that are filled. It is meant to run once per side, as a second run would redirect the same
// pointers to a new card.
QWidget* FuseWindow::BuildCard(bool left) {
  auto* card = new QFrame();
  StyleClasses::Set(*card, left ? QStringList{QStringLiteral("FuseSelectionCard"), QStringLiteral("FusePriorityCard")}
                                : QStringList{QStringLiteral("FuseSelectionCard")});
  card->setObjectName(left ? QStringLiteral("LeftCard") : QStringLiteral("RightCard"));
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(12, 10, 12, 10);
  rows->setSpacing(4);
  auto* head = new QHBoxLayout();
  head->setSpacing(8);
  if (left) {
    head->addWidget(StyledLabel(QStringLiteral("LEFT"), QStringLiteral("FuseCardHeader")));
    head->addStretch(1);
    head->addWidget(StyledLabel(QStringLiteral("Priority"), QStringLiteral("FuseCardHint")));
  } else {
    head->addWidget(StyledLabel(QStringLiteral("RIGHT"), QStringLiteral("FuseCardHeader FuseSecondaryHeader")));
    head->addStretch(1);
  }
  rows->addLayout(head);
  rows->addSpacing(2);
  rows->addWidget(Rule(QStringLiteral("FuseCardRule")));
  rows->addSpacing(4);
  Card& target = left ? leftCard_ : rightCard_;
  const char* prefix = left ? "Left" : "Right";
  // Joins side and suffix, so "SpaceText" becomes "LeftSpaceText" or "RightSpaceText". The
  // returned bytes are a temporary that lives until the end of the calling statement, so the
  // pointer from constData() must not be kept longer.
  const auto name = [prefix](const char* suffix) { return QByteArray(prefix) + suffix; };
  target.Space = FuseCut(Named(new QLabel(), name("SpaceText").constData(), QStringLiteral("FuseCardMeta")));
  rows->addWidget(target.Space);
  auto* dateRow = new QHBoxLayout();
  dateRow->setSpacing(8);
  target.Date = Named(new QLabel(), name("DateText").constData(), QStringLiteral("FuseCardDate"));
  // The date never grows wider than its text, which keeps the milliseconds badge right next to it;
  // the stretch at the row's end takes the rest.
  target.Date->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  target.MillisBadge = Named(new QFrame(), name("MillisBadge").constData(), QStringLiteral("FuseMillisBadge"));
  target.MillisBadge->setMinimumWidth(34);
  auto* badge = new QHBoxLayout(target.MillisBadge);
  badge->setContentsMargins(0, 0, 0, 0);
  target.Millis = Named(new QLabel(), name("MillisText").constData(), QStringLiteral("FuseMillisText"));
  target.Millis->setAlignment(Qt::AlignCenter);
  badge->addWidget(target.Millis);
  // Hiding the frame hides the label inside it too, so showing or hiding the badge is enough.
  target.MillisBadge->hide();
  dateRow->addWidget(target.Date, 0, Qt::AlignVCenter);
  dateRow->addWidget(target.MillisBadge, 0, Qt::AlignVCenter);
  dateRow->addStretch(1);
  rows->addLayout(dateRow);
  target.Id = FuseCut(Named(new QLabel(), name("IdText").constData(), QStringLiteral("FuseCardId")));
  rows->addWidget(target.Id);
  auto* button = Named(new QPushButton(left ? QStringLiteral("Set Left") : QStringLiteral("Set Right")),
                       left ? "SetLeftButton" : "SetRightButton", QStringLiteral("FuseFooterButton"));
  button->setFixedHeight(34);
  button->setMinimumWidth(112);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in the
  // jump box could then trigger one of them.
  button->setAutoDefault(false);
  rows->addSpacing(8);
  rows->addWidget(button, 0, Qt::AlignRight);
  (left ? setLeftButton_ : setRightButton_) = button;
  return card;
}

QWidget* FuseWindow::BuildSettingsPanel() {
  auto* panel = Named(new QFrame(), "FuseSettingsPanel", QStringLiteral("FuseSettingsPanel"));
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(16, 10, 16, 10);
  rows->setSpacing(8);
  auto* title = new QHBoxLayout();
  title->setSpacing(8);
  sectionIcon_ = Named(new QLabel(), "FuseSectionIcon");
  sectionIcon_->setFixedSize(kSectionIconSize, kSectionIconSize);
  title->addWidget(sectionIcon_, 0, Qt::AlignVCenter);
  title->addWidget(StyledLabel(QStringLiteral("Fuse Settings"), QStringLiteral("FuseSettingsTitle")), 1, Qt::AlignVCenter);
  rows->addLayout(title);
  errorText_ = Named(new QLabel(), "ErrorText", QStringLiteral("FuseErrorText"));
  errorText_->setWordWrap(true);
  // A hidden label takes no room in the layout. When it is shown, the panel grows by the wrapped
  // text's height, which the stretching browser above gives up.
  errorText_->hide();
  rows->addWidget(errorText_);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(14);
  // Both cards have stretch 1 and the plus sign none, so the cards share the remaining width
  // equally.
  cards->addWidget(BuildCard(true), 1);
  auto* plus = StyledLabel(QStringLiteral("+"), QStringLiteral("FusePlus"));
  plus->setAlignment(Qt::AlignCenter);
  plus->setContentsMargins(2, 0, 2, 0);
  cards->addWidget(plus);
  cards->addWidget(BuildCard(false), 1);
  rows->addLayout(cards);
  rows->addSpacing(2);

  auto* rule = new QHBoxLayout();
  rule->setSpacing(12);
  auto* conflict = StyledLabel(QStringLiteral("Conflicting paths use Left over Right"), QStringLiteral("KovraDim FuseSmallText"));
  KovraToolTipFactory::SetText(
      *conflict, QStringLiteral("Conflict resolution: LEFT wins and RIGHT is ignored when the same path exists in both snapshots."));
  rule->addWidget(conflict, 1, Qt::AlignVCenter);
  rule->addWidget(StyledLabel(QStringLiteral("Output space"), QStringLiteral("KovraDim FuseSmallText")), 0, Qt::AlignVCenter);
  rule->addSpacing(10);
  outputSpaceCombo_ = Named(new QComboBox(), "OutputSpaceCombo", QStringLiteral("FuseComboBox"));
  // The fixed width keeps the row steady whatever the length of the space names in the list.
  outputSpaceCombo_->setFixedSize(118, 30);
  outputSpaceCombo_->setAccessibleName(QStringLiteral("Output space"));
  ComboBoxMenuPaletteStyler::Attach(*outputSpaceCombo_);
  rule->addWidget(outputSpaceCombo_, 0, Qt::AlignVCenter);
  rows->addLayout(rule);
  rows->addSpacing(2);
  rows->addWidget(Rule(QStringLiteral("FuseSettingsRule")));
  rows->addSpacing(2);

  auto* footer = new QHBoxLayout();
  footer->setSpacing(10);
  footer->addStretch(1);
  fuseButton_ = Named(new QPushButton(QStringLiteral("Fuse")), "FuseButton",
                      QStringLiteral("FuseFooterButton FuseSettingsFooterButton"));
  cancelButton_ = Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton",
                        QStringLiteral("FuseFooterButton FuseSettingsFooterButton"));
  for (QPushButton* button : {fuseButton_, cancelButton_}) {
    button->setMinimumWidth(90);
    button->setFixedHeight(32);
    // As with the card buttons, Enter in another control must not start a fuse or cancel the
    // window.
    button->setAutoDefault(false);
    footer->addWidget(button);
  }
  rows->addLayout(footer);
  // Needs the icon label created above. The pixmap keeps the colour and the pixel ratio of this
  // moment, so a change of theme or screen scale takes another call.
  PaintSectionIcon();
  return panel;
}

void FuseWindow::PaintSectionIcon() {
  const SidebarIconTemplate* icon = SidebarIconTemplates::Find("SidebarIconFuseTemplate");
  // Without a template, or before the label exists, the label is left as it is.
  if (icon == nullptr || sectionIcon_ == nullptr) return;
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels: at a ratio of 1.5 the pixmap is 27 by 27, and at 1.25 the 22.5 is
  // rounded to 23.
  QPixmap pixmap(QSize(kSectionIconSize, kSectionIconSize) * ratio);
  // Has to be set before the painter opens, so that painting uses logical units and the 18-unit
  // square covers all 27 pixels at a ratio of 1.5. Otherwise it would fill only 18 of them.
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so it is cleared before the antialiased edges are blended
  // onto it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  icon->Paint(painter, QRectF(0, 0, kSectionIconSize, kSectionIconSize),
              ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
  // Closes the painter before the label takes its copy, since a pixmap shouldn't be copied while
  // it is being painted on.
  painter.end();
  sectionIcon_->setPixmap(pixmap);
}

}  // namespace kovra::gui
