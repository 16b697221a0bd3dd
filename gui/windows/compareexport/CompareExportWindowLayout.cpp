/*
 * Builds the window's widget tree and gives it its look. InitializeComponent creates the controls
 * from top to bottom (header, two side cards, banner, destination, export plan, footer), stores
 * those needed later in the window's members, and ends by calling ApplyTheme. ApplyTheme turns the
 * current theme into one style sheet and draws the folder and chevron pixmaps. The two halves are
 * tied by strings: the class and object names given to widgets here are what the sheet's selectors
 * match, so a rename must be made in both. No signals are connected and no content is loaded here.
 */
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/ElidedComboBox.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace {

// The mono flag only adds the class that the style sheet maps to the monospaced family; other
// boxes get the plain QComboBox rule.
QComboBox* Combo(QWidget* parent, const char* name, bool mono) {
  auto* combo = Named(new ElidedComboBox(parent), name, mono ? QStringLiteral("ExportMonoCombo") : QString());
  combo->setFixedHeight(34);
  combo->setMinimumWidth(260);
  return combo;
}

QLabel* RowLabel(QWidget* parent, const QString& text) {
  return Named(new QLabel(text, parent), "", QStringLiteral("ExportRowLabel"));
}

// One side card: Type, Space, Snapshot, Path and the size line.
QFrame* SideCard(QWidget* parent, const char* name, QComboBox*& type, QComboBox*& space,
                 QComboBox*& snapshot, QLabel*& path, QLabel*& size, const char* typeName,
                 const char* spaceName, const char* snapshotName, const char* pathName,
                 const char* sizeName) {
  // The five controls are children of the card and go back to the caller through the reference
  // parameters, so the window's members point at widgets that Qt deletes with the card.
  auto* card = Named(new QFrame(parent), name, QStringLiteral("ExportSideCard"));
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(16, 14, 16, 14);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  // Only the value column stretches, so the labels keep their natural width. At 860 wide a card
  // gets about 429, less 32 for margins and 12 for spacing, leaving about 385 for label and value.
  grid->setColumnStretch(1, 1);
  type = Combo(card, typeName, false);
  space = Combo(card, spaceName, false);
  snapshot = Combo(card, snapshotName, true);
  path = Named(new ElidedLabel(card), pathName, QStringLiteral("ExportPathText"));
  size = Named(new QLabel(card), sizeName, QStringLiteral("ExportSizeText"));
  // The array copies the pointers, so it has to come after the five assignments above; built
  // earlier it would hold the members' old null values.
  const std::pair<const char*, QWidget*> rows[] = {
      {"Type", type}, {"Space", space}, {"Snapshot", snapshot}, {"Path", path}, {nullptr, size}};
  int row = 0;
  for (const auto& [label, value] : rows) {
    // The size row has no label: column 0 stays empty there and the size line in row 4 sits
    // directly under the path in row 3.
    if (label) grid->addWidget(RowLabel(card, QString::fromLatin1(label)), row, 0, Qt::AlignVCenter);
    grid->addWidget(value, row, 1);
    ++row;
  }
  return card;
}

}  // namespace

// Runs once, before anything uses the control pointers, which are null until then. Each widget has
// the window or one of its children as parent, so the members are plain references and must not be
// deleted by hand.
void CompareExportWindow::InitializeComponent() {
  // The background rule in ApplyTheme selects the dialog by this object name.
  setObjectName(QStringLiteral("CompareExportWindow"));
  setWindowTitle(QStringLiteral("Compare Export"));
  // The hints are added first and the unwanted ones masked off last, so minimize, maximize and
  // context help stay off even if the dialog's default flags include them. Changing the flags of a
  // visible window hides it, so this belongs before the first show.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                  Qt::WindowTitleHint) &
                 ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowContextHelpButtonHint));
  auto* root = new QVBoxLayout(this);
  // No outer margin or spacing, so that the header, the rules and the footer reach the window's
  // edges; each section sets its own margins.
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = Named(new QFrame(this), "HeaderStrip", QStringLiteral("ExportHeaderStrip"));
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(20, 14, 20, 14);
  headerText_ = Named(new QLabel(header), "HeaderText", QStringLiteral("ExportHeaderText"));
  headerLayout->addWidget(headerText_);
  root->addWidget(header);

  auto* cards = new QHBoxLayout();
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(0);
  snapshotPanelCard_ = SideCard(this, "SnapshotPanelCard", snapshotTypeCombo_, snapshotSpaceCombo_,
                                snapshotIdCombo_, snapshotFileText_, snapshotSizeText_,
                                "SnapshotTypeCombo", "SnapshotSpaceCombo", "SnapshotIdCombo",
                                "SnapshotFileText", "SnapshotSizeText");
  // In this card the first box chooses the compare target. BuildJob takes the right side's space
  // and snapshot from the two boxes below it.
  targetPanelCard_ = SideCard(this, "TargetPanelCard", compareTargetCombo_, targetSpaceCombo_,
                              targetSnapshotCombo_, workspaceFileText_, workspaceSizeText_,
                              "CompareTargetCombo", "TargetSpaceCombo", "TargetSnapshotCombo",
                              "WorkspaceFileText", "WorkspaceSizeText");
  auto* divider = Named(new QFrame(this), "CardDivider", QStringLiteral("ExportDivider"));
  divider->setFixedWidth(1);
  // Equal stretch factors share the width left by the one pixel divider evenly between the two
  // cards.
  cards->addWidget(snapshotPanelCard_, 1);
  cards->addWidget(divider);
  cards->addWidget(targetPanelCard_, 1);
  auto* cardsRule = Named(new QFrame(this), "CardsRule", QStringLiteral("ExportDivider"));
  cardsRule->setFixedHeight(1);
  root->addLayout(cards);
  root->addWidget(cardsRule);
  // The left side is fixed by the request: its boxes only show it.
  for (QComboBox* combo : {snapshotTypeCombo_, snapshotSpaceCombo_, snapshotIdCombo_}) {
    // Both settings are needed: this one keeps the keyboard away, the next one the mouse. The
    // boxes stay enabled, so they are not drawn greyed out.
    combo->setFocusPolicy(Qt::NoFocus);
    combo->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 14, 20, 8);
  body->setSpacing(8);
  banner_ = Named(new QFrame(this), "Banner", QStringLiteral("ExportBanner"));
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(12, 8, 12, 8);
  bannerText_ = Named(new QLabel(banner_), "BannerText", QStringLiteral("ExportBannerText"));
  bannerText_->setWordWrap(true);
  bannerLayout->addWidget(bannerText_);
  // A hidden frame takes no room in the layout, so the destination title moves up until there is a
  // banner to show.
  banner_->hide();
  body->addWidget(banner_);

  auto* destinationTitle = new QHBoxLayout();
  destinationTitle->setSpacing(8);
  folderIcon_ = Named(new QLabel(this), "DestinationIcon", QStringLiteral("FuseSectionIcon"));
  // Same size as the pixmap that ApplyTheme draws; change the two together.
  folderIcon_->setFixedSize(18, 18);
  folderIcon_->setAlignment(Qt::AlignCenter);
  destinationTitle->addWidget(folderIcon_);
  destinationTitle->addWidget(
      Named(new QLabel(QStringLiteral("Destination folder"), this), "DestinationTitle",
            QStringLiteral("ExportSectionTitle")));
  destinationTitle->addStretch(1);
  body->addLayout(destinationTitle);

  auto* destinationRow = new QHBoxLayout();
  destinationRow->setSpacing(8);
  destinationPathBox_ = Named(new QLineEdit(this), "DestinationPathBox", QStringLiteral("ExportPathBox"));
  destinationPathBox_->setPlaceholderText(QStringLiteral("Choose a folder..."));
  destinationPathBox_->setMinimumHeight(30);
  chooseFolderButton_ = Named(new QPushButton(QStringLiteral("Choose..."), this), "ChooseFolderButton",
                              QStringLiteral("FuseFooterButton"));
  chooseFolderButton_->setMinimumHeight(30);
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would then
  // take Enter away from Export.
  chooseFolderButton_->setAutoDefault(false);
  destinationRow->addWidget(destinationPathBox_, 1);
  destinationRow->addWidget(chooseFolderButton_);
  body->addLayout(destinationRow);
  // One line serves three uses: the reason a folder is refused, the "OK." of the check, and the
  // "Exported to" status after a run. It wraps because these can hold long paths.
  destinationValidationText_ =
      Named(new QLabel(this), "DestinationValidationText", QStringLiteral("ExportValidationText"));
  destinationValidationText_->setWordWrap(true);
  body->addWidget(destinationValidationText_);

  // The button has no text of its own; its face is the chevron and label laid out inside it.
  exportPlanButton_ = Named(new QPushButton(this), "ExportPlanButton", QStringLiteral("ExportPlanLink"));
  exportPlanButton_->setCursor(Qt::PointingHandCursor);
  exportPlanButton_->setAutoDefault(false);
  exportPlanButton_->setFlat(true);
  auto* planContent = new QHBoxLayout(exportPlanButton_);
  planContent->setContentsMargins(0, 2, 0, 2);
  planContent->setSpacing(4);
  exportPlanChevron_ = Named(new QLabel(exportPlanButton_), "ExportPlanChevron");
  exportPlanChevron_->setFixedSize(12, 12);
  // Lets hover and clicks go to the button as if the chevron were not there; the label below is
  // treated the same way.
  exportPlanChevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* planLabel = Named(new QLabel(QStringLiteral("Export plan"), exportPlanButton_), "ExportPlanLabel",
                          QStringLiteral("ExportPlanLabel"));
  planLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  planContent->addWidget(exportPlanChevron_);
  planContent->addWidget(planLabel);
  exportPlanButton_->setFixedHeight(22);
  // The size hint of a push button comes from its own text and icon, not from a layout inside it,
  // so the width is set by hand: the label plus 24, which covers the 12 of the chevron, the 4 of
  // spacing and 8 to spare.
  exportPlanButton_->setMinimumWidth(planLabel->sizeHint().width() + 24);
  body->addWidget(exportPlanButton_, 0, Qt::AlignLeft);
  exportPlanFrame_ = Named(new QFrame(this), "ExportPlanFrame", QStringLiteral("ExportPlanFrame"));
  auto* planLayout = new QVBoxLayout(exportPlanFrame_);
  planLayout->setContentsMargins(10, 8, 10, 8);
  exportPlanText_ = Named(new QLabel(exportPlanFrame_), "ExportPlanText", QStringLiteral("ExportPlanText"));
  exportPlanText_->setWordWrap(true);
  exportPlanText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  planLayout->addWidget(exportPlanText_);
  // Starts hidden to agree with planExpanded_, which is false at first and decides which chevron
  // ApplyTheme draws.
  exportPlanFrame_->hide();
  body->addWidget(exportPlanFrame_);
  root->addLayout(body);

  auto* footer = Named(new QFrame(this), "Footer", QStringLiteral("ExportFooter"));
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(20, 10, 20, 14);
  footerLayout->setSpacing(8);
  footerText_ = Named(new QLabel(footer), "FooterText", QStringLiteral("ExportFooterText"));
  exportButton_ = Named(new QPushButton(QStringLiteral("Export"), footer), "ExportButton",
                        QStringLiteral("FuseFooterButton"));
  // "Close" is the idle text. ExportButton_Click changes it to "Cancel" for the length of a run
  // and EndExportRun changes it back.
  cancelButton_ = Named(new QPushButton(QStringLiteral("Close"), footer), "CancelButton",
                        QStringLiteral("FuseFooterButton"));
  for (QPushButton* button : {exportButton_, cancelButton_}) {
    button->setMinimumHeight(34);
    button->setMinimumWidth(96);
    button->setAutoDefault(false);
  }
  // Enter exports, as long as Export is on.
  exportButton_->setDefault(true);
  footerLayout->addWidget(footerText_, 1);
  footerLayout->addWidget(exportButton_);
  footerLayout->addWidget(cancelButton_);
  root->addWidget(footer);

  for (QComboBox* combo : {snapshotTypeCombo_, snapshotSpaceCombo_, snapshotIdCombo_,
                           compareTargetCombo_, targetSpaceCombo_, targetSnapshotCombo_}) {
    ComboBoxMenuPaletteStyler::Attach(*combo);
  }
  setMinimumWidth(kWidth);
  // Has to come last, because it sets pixmaps on folderIcon_ and exportPlanChevron_, which must
  // exist by then.
  ApplyTheme();
}

// Can be run repeatedly: every call reads the colours, the fonts, the pixel ratio and
// planExpanded_ afresh, so a change to one of them shows only after another call.
void CompareExportWindow::ApplyTheme() {
  // The name keeps the alpha channel in front, so opaque white becomes #ffffffff and translucent
  // theme colours survive in the sheet.
  const auto color = [](const char* key) { return ThemeBrushes::Color(key).name(QColor::HexArgb); };
  // %1 to %9 follow the order of the colours in the arg call below, and one colour may serve
  // several rules: %3 is border, divider and disabled button text. The font families are filled in
  // afterwards through the @Ui@ and @Mono@ marks. The ~= selectors match one word of the class
  // list, so a widget may carry further classes.
  const QString sheet = QStringLiteral(R"(
QDialog#CompareExportWindow { background-color: %1; }
QLabel[class~="ExportHeaderText"] { font-family: "@Ui@"; font-size: 15px; font-weight: 600; color: %2; }
QFrame[class~="ExportHeaderStrip"] { border-bottom: 1px solid %3; }
QFrame[class~="ExportDivider"] { background-color: %3; border: none; }
QLabel[class~="ExportRowLabel"] { font-family: "@Ui@"; font-size: 11px; color: %4; }
QComboBox { font-family: "@Ui@"; font-size: 12px; }
QComboBox[class~="ExportMonoCombo"], QComboBox[class~="ExportMonoCombo"] QAbstractItemView { font-family: "@Mono@"; }
QLabel[class~="ExportPathText"] { font-family: "@Mono@"; font-size: 12px; color: %2; }
QLabel[class~="ExportSizeText"] { font-family: "@Ui@"; font-size: 11px; color: %4; }
QFrame[class~="ExportBanner"] { background-color: %6; border: 1px solid %7; border-radius: 6px; }
QLabel[class~="ExportBannerText"] { color: %8; }
QLabel[class~="ExportSectionTitle"] { font-family: "@Ui@"; font-size: 12px; font-weight: 600; color: %2; }
QLineEdit[class~="ExportPathBox"] { font-family: "@Mono@"; font-size: 11px; }
QLabel[class~="ExportValidationText"], QLabel[class~="ExportFooterText"] { font-family: "@Ui@"; font-size: 12px; color: %5; }
QPushButton[class~="ExportPlanLink"] { background: transparent; border: none; padding: 0; }
QLabel[class~="ExportPlanLabel"] { font-family: "@Ui@"; font-size: 11px; color: %4; }
QPushButton[class~="ExportPlanLink"]:hover QLabel[class~="ExportPlanLabel"] { color: %2; }
QFrame[class~="ExportPlanFrame"] { border: 1px solid %3; border-radius: 6px; }
QLabel[class~="ExportPlanText"] { font-family: "@Mono@"; font-size: 11px; color: %5; }
QPushButton[class~="FuseFooterButton"] {
  font-family: "@Ui@"; font-size: 12px; background-color: %1; border: 1px solid %3;
  border-radius: 6px; padding: 6px 12px; color: %5;
}
QPushButton[class~="FuseFooterButton"]:hover { background-color: %9; color: %2; }
QPushButton[class~="FuseFooterButton"]:disabled { color: %3; }
)")
                    .arg(color("KovraBgBrush"), color("KovraTextBrush"), color("KovraBorderBrush"),
                         color("KovraTextDimBrush"), color("KovraTextFaintBrush"),
                         color("KovraWarningBannerBrush"), color("KovraWarningBorderBrush"),
                         color("KovraWarningTextBrush"), color("KovraSideNavHoverBrush"))
                    .replace(QStringLiteral("@Ui@"), AppFonts::Ui().family())
                    .replace(QStringLiteral("@Mono@"), AppFonts::Mono().family());
  // Setting the sheet changes the palette again: only a new sheet is applied, which ends the echo.
  if (sheet != styleSheet()) setStyleSheet(sheet);

  // Pixmaps are made in device pixels and tagged with the ratio. At a ratio of 1.5 the folder is
  // 27 pixels wide but is still painted and laid out as 18.
  const qreal scale = devicePixelRatioF();
  QPixmap folder(QSize(18, 18) * scale);
  folder.setDevicePixelRatio(scale);
  // A new pixmap has undefined content, so it is cleared first. Without a matching template the
  // label then shows an empty square instead of stray pixels.
  folder.fill(Qt::transparent);
  if (const SidebarIconTemplate* icon = SidebarIconTemplates::Find("SidebarIconWorkingFolderTemplate")) {
    QPainter painter(&folder);
    painter.setRenderHint(QPainter::Antialiasing);
    icon->Paint(painter, QRectF(0, 0, 18, 18), ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"));
  }
  folderIcon_->setPixmap(folder);
  const char* chevron = planExpanded_ ? "IconChevronUp" : "IconChevronDown";
  if (IconGeometries::Find(chevron)) {
    // The chevron is rendered at its device size, 18 pixels at a ratio of 1.5, with fractions cut
    // off by the cast; the ratio set next brings it back to 12 in the layout.
    QPixmap pixmap = QPixmap::fromImage(IconGeometries::Render(
        chevron, static_cast<int>(12 * scale), ThemeBrushes::Color("KovraTextDimBrush")));
    pixmap.setDevicePixelRatio(scale);
    exportPlanChevron_->setPixmap(pixmap);
  } else {
    // Without this, a chevron drawn for the other state would stay on the label.
    exportPlanChevron_->clear();
  }
}

}  // namespace kovra::gui
