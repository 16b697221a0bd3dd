#include "gui/windows/treediff/DiffWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <memory>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/compare/CompareTargetCombos.h"
#include "gui/windows/treediff/DiffResultParser.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotPicker.h"
#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/ElidedComboBox.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/controls/VectorIconView.h"
#include "gui/windows/treediff/DiffPathText.h"
#include "gui/windows/treediff/DiffRunReport.h"
#include "gui/windows/treediff/StderrFooterLines.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

constexpr int kMaxBufferedItems = 10000;
const QString kWorkspaceFooter = QStringLiteral("Snapshot <-> Workspace");
const QString kSnapshotFooter = QStringLiteral("Snapshot <-> Snapshot");

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  StyleClasses::Set(*label, {QStringLiteral("DiffFieldLabel")});
  label->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  return label;
}

// A combo box that only shows what the request says: neither clickable nor focusable.
void MakeDisplayOnly(QComboBox* combo) {
  combo->setAttribute(Qt::WA_TransparentForMouseEvents);
  combo->setFocusPolicy(Qt::NoFocus);
}

// Long snapshot ids must not widen the window: the combo shows what fits.
void KeepNarrow(QComboBox* combo) {
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SetSingleItem(QComboBox* combo, const QString& item) {
  combo->clear();
  combo->addItem(item);
  combo->setCurrentIndex(0);
}

QString SelectedText(const QComboBox* combo) {
  return combo->currentIndex() >= 0 ? combo->currentText() : QString();
}

}  // namespace

DiffWindow::DiffWindow(const DiffRequest& request, const DiffWindowComposition& composition, QWidget* parent)
    : DiffWindow(composition, parent) {
  LoadRequest(request);
}

DiffWindow::DiffWindow(const DiffWindowComposition& composition, QWidget* parent) : QDialog(parent) {
  if (!composition.Commands) throw ArgumentNullError("The diff window needs a command runner.", "composition");
  if (!composition.IndexService) {
    throw ArgumentNullError("The diff window needs a snapshot index.", "composition");
  }
  commands_ = composition.Commands;
  index_ = composition.IndexService;
  chevronDown_ = IconGeometries::Find("IconChevronDown") ? "IconChevronDown" : "";
  chevronUp_ = IconGeometries::Find("IconChevronUp") ? "IconChevronUp" : "";
  InitializeComponent();
  for (QComboBox* combo : {leftTypeCombo_, leftSpaceCombo_, leftSnapshotCombo_, rightTypeCombo_,
                           rightSpaceCombo_, rightSnapshotCombo_}) {
    ComboBoxMenuPaletteStyler::Attach(*combo);
  }
  setWindowTitle(QStringLiteral("Diff"));
  headerText_->setText(QStringLiteral("Diff"));
  footerText_->clear();
  SetSingleItem(leftTypeCombo_, QStringLiteral("snapshot"));
  SetSingleItem(leftSpaceCombo_, QString());
  SetSingleItem(leftSnapshotCombo_, QString());
  rightTypeCombo_->addItems({QStringLiteral("workspace"), QStringLiteral("snapshot")});
  rightTypeCombo_->setCurrentIndex(0);
  CompareTargetCombos::SetDropdownsToWorkspace(rightSpaceCombo_, rightSnapshotCombo_);
  limitBox_->setText(QStringLiteral("200"));
  noListCheckBox_->setChecked(true);
  commandPreviewFrame_->hide();
  commandPreviewChevron_->SetIconKey(chevronDown_);

  connect(commandPreviewButton_, &QPushButton::clicked, this, [this] { ToggleCommandPreview(); });
  connect(rightTypeCombo_, &QComboBox::currentIndexChanged, this, [this] { RightTypeCombo_SelectionChanged(); });
  connect(rightSpaceCombo_, &QComboBox::currentIndexChanged, this, [this] { RightSpaceCombo_SelectionChanged(); });
  connect(rightSnapshotCombo_, &QComboBox::currentIndexChanged, this,
          [this] { RightSnapshotCombo_SelectionChanged(); });
  connect(prefixBox_, &QLineEdit::textChanged, this, [this] { AnyOption_Changed(); });
  connect(limitBox_, &QLineEdit::textChanged, this, [this] { AnyOption_Changed(); });
  connect(noListCheckBox_, &QCheckBox::toggled, this, [this] { AnyOption_Changed(); });
  connect(runButton_, &QPushButton::clicked, this, [this] { RunButton_Click(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
  UpdateCommandPreviewText();
  ValidateOptionsAndUpdateUi();
}

DiffWindow::~DiffWindow() = default;

// ---------------------------------------------------------------------------------------------
// Layout

void DiffWindow::InitializeComponent() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setMinimumWidth(kWidth);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The width is fixed; the height follows what is shown (banner, preview).
  root->setSizeConstraint(QLayout::SetFixedSize);
  root->addWidget(BuildHeader());
  root->addWidget(BuildSides());
  root->addWidget(BuildBanner());
  root->addWidget(BuildOptions());
  root->addWidget(BuildCommandPreview());
  root->addWidget(BuildFooter());
}

QWidget* DiffWindow::BuildHeader() {
  auto* strip = Named(new QFrame(this), "HeaderStrip", QStringLiteral("DiffHeaderStrip"));
  strip->setFixedWidth(kWidth);
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(20, 14, 20, 14);
  headerText_ = Named(new QLabel(strip), "HeaderText");
  headerText_->setFont(AppFonts::Sized(AppFonts::Ui(), 16, QFont::DemiBold));
  layout->addWidget(headerText_);
  return strip;
}

QWidget* DiffWindow::BuildSides() {
  auto* body = Named(new QWidget(this), "SidesPanel");
  auto* layout = new QHBoxLayout(body);
  layout->setContentsMargins(20, 16, 20, 12);
  layout->setSpacing(20);
  layout->addWidget(BuildSideColumn(true), 1);
  auto* divider = Named(new QFrame(body), "SideDivider", QStringLiteral("KovraDivider"));
  divider->setFixedWidth(1);
  layout->addWidget(divider);
  layout->addWidget(BuildSideColumn(false), 1);
  return body;
}

QWidget* DiffWindow::BuildSideColumn(bool left) {
  auto* column = new QWidget(this);
  auto* grid = new QGridLayout(column);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, 64);
  grid->setColumnStretch(1, 1);
  auto* title = new QLabel(left ? QStringLiteral("Left") : QStringLiteral("Right"), column);
  StyleClasses::Set(*title, {QStringLiteral("DiffSideTitle")});
  title->setFont(AppFonts::Sized(AppFonts::Ui(), 13, QFont::DemiBold));
  grid->addWidget(title, 0, 0, 1, 2);

  const auto combo = [column](const char* name) {
    auto* box = Named(new ElidedComboBox(column), name);
    box->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
    KeepNarrow(box);
    return box;
  };
  QComboBox* type = combo(left ? "LeftTypeCombo" : "RightTypeCombo");
  QComboBox* space = combo(left ? "LeftSpaceCombo" : "RightSpaceCombo");
  QComboBox* snapshot = combo(left ? "LeftSnapshotCombo" : "RightSnapshotCombo");
  snapshot->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  auto* path = Named(new ElidedLabel(column), left ? "LeftPathText" : "RightPathText",
                     QStringLiteral("KovraMono DiffPathText"));
  path->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  auto* size = Named(new QLabel(column), left ? "LeftSizeText" : "RightSizeText", QStringLiteral("KovraDim"));
  size->setFont(AppFonts::Sized(AppFonts::Ui(), 11));

  grid->addWidget(Caption(QStringLiteral("Type"), column), 1, 0);
  grid->addWidget(type, 1, 1);
  grid->addWidget(Caption(QStringLiteral("Space"), column), 2, 0);
  grid->addWidget(space, 2, 1);
  grid->addWidget(Caption(QStringLiteral("Snapshot"), column), 3, 0);
  grid->addWidget(snapshot, 3, 1);
  grid->addWidget(Caption(QStringLiteral("Path"), column), 4, 0);
  grid->addWidget(path, 4, 1);
  grid->addWidget(size, 5, 1);

  if (left) {
    for (QComboBox* box : {type, space, snapshot}) MakeDisplayOnly(box);
    leftTypeCombo_ = type;
    leftSpaceCombo_ = space;
    leftSnapshotCombo_ = snapshot;
    leftPathText_ = path;
    leftSizeText_ = size;
  } else {
    rightTypeCombo_ = type;
    rightSpaceCombo_ = space;
    rightSnapshotCombo_ = snapshot;
    rightPathText_ = path;
    rightSizeText_ = size;
  }
  return column;
}

QWidget* DiffWindow::BuildBanner() {
  auto* host = new QWidget(this);
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(20, 0, 20, 0);
  banner_ = Named(new QFrame(host), "Banner", QStringLiteral("DiffBanner"));
  auto* layout = new QHBoxLayout(banner_);
  layout->setContentsMargins(14, 10, 14, 10);
  bannerText_ = Named(new QLabel(banner_), "BannerText", QStringLiteral("DiffBannerText"));
  bannerText_->setWordWrap(true);
  bannerText_->setTextFormat(Qt::PlainText);
  bannerText_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  layout->addWidget(bannerText_);
  hostLayout->addWidget(banner_);
  banner_->hide();
  return host;
}

QWidget* DiffWindow::BuildOptions() {
  auto* section = Named(new QWidget(this), "OptionsSection");
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(20, 12, 20, 8);
  layout->setSpacing(10);

  auto* heading = new QHBoxLayout();
  heading->setSpacing(8);
  auto* icon = Named(new VectorIconView("SidebarIconDiffTemplate", "KovraSideNavHoverForegroundBrush",
                                        QSize(18, 18), section),
                     "OptionsIcon", QStringLiteral("FuseSectionIcon"));
  heading->addWidget(icon, 0, Qt::AlignVCenter);
  auto* title = new QLabel(QStringLiteral("Diff Options"), section);
  title->setFont(AppFonts::Sized(AppFonts::Ui(), 14, QFont::DemiBold));
  heading->addWidget(title, 0, Qt::AlignVCenter);
  heading->addStretch(1);
  layout->addLayout(heading);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, 64);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 2);
  prefixBox_ = Named(new QLineEdit(section), "PrefixBox", QStringLiteral("KovraMono"));
  prefixBox_->setPlaceholderText(QStringLiteral("e.g. src/ or Assets/"));
  prefixBox_->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  limitBox_ = Named(new QLineEdit(section), "LimitBox", QStringLiteral("KovraMono"));
  limitBox_->setPlaceholderText(QStringLiteral("200 (use -1 for unlimited)"));
  limitBox_->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  grid->addWidget(Caption(QStringLiteral("Prefix"), section), 0, 0);
  grid->addWidget(prefixBox_, 0, 1);
  grid->addWidget(Caption(QStringLiteral("Limit"), section), 0, 2);
  grid->addWidget(limitBox_, 0, 3);
  noListCheckBox_ = Named(new QCheckBox(QStringLiteral("Summary only"), section), "NoListCheckBox",
                          QStringLiteral("KovraAccentCheck"));
  noListCheckBox_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  grid->addWidget(noListCheckBox_, 1, 1);
  layout->addLayout(grid);

  optionsValidationText_ = Named(new QLabel(section), "OptionsValidationText", QStringLiteral("KovraDim"));
  optionsValidationText_->setWordWrap(true);
  optionsValidationText_->setTextFormat(Qt::PlainText);
  optionsValidationText_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  layout->addWidget(optionsValidationText_);
  return section;
}

QWidget* DiffWindow::BuildCommandPreview() {
  auto* section = Named(new QWidget(this), "CommandPreviewSection");
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(20, 0, 20, 12);
  layout->setSpacing(6);
  commandPreviewButton_ = Named(new QPushButton(section), "CommandPreviewButton", QStringLiteral("ExportPlanLink"));
  commandPreviewButton_->setCursor(Qt::PointingHandCursor);
  commandPreviewButton_->setFocusPolicy(Qt::TabFocus);
  auto* buttonLayout = new QHBoxLayout(commandPreviewButton_);
  buttonLayout->setContentsMargins(0, 2, 0, 2);
  buttonLayout->setSpacing(4);
  commandPreviewChevron_ = Named(new VectorIconView("", "KovraTextDimBrush", QSize(12, 12), commandPreviewButton_),
                                 "CommandPreviewChevron");
  buttonLayout->addWidget(commandPreviewChevron_, 0, Qt::AlignVCenter);
  auto* label = new QLabel(QStringLiteral("Command preview"), commandPreviewButton_);
  StyleClasses::Set(*label, {QStringLiteral("ExportPlanLinkText")});
  label->setFont(AppFonts::Sized(AppFonts::Ui(), 11));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  buttonLayout->addWidget(label, 0, Qt::AlignVCenter);
  commandPreviewButton_->setFixedSize(buttonLayout->sizeHint());
  layout->addWidget(commandPreviewButton_, 0, Qt::AlignLeft);

  commandPreviewFrame_ = Named(new QFrame(section), "CommandPreviewFrame", QStringLiteral("DiffCommandPreviewFrame"));
  auto* frameLayout = new QVBoxLayout(commandPreviewFrame_);
  frameLayout->setContentsMargins(12, 10, 12, 10);
  commandPreviewText_ = Named(new QLabel(commandPreviewFrame_), "CommandPreviewText", QStringLiteral("KovraMono"));
  commandPreviewText_->setWordWrap(true);
  commandPreviewText_->setTextFormat(Qt::PlainText);
  commandPreviewText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  commandPreviewText_->setFont(AppFonts::Sized(AppFonts::Mono(), 12));
  frameLayout->addWidget(commandPreviewText_);
  layout->addWidget(commandPreviewFrame_);
  return section;
}

QWidget* DiffWindow::BuildFooter() {
  auto* strip = Named(new QFrame(this), "FooterStrip", QStringLiteral("DiffFooterStrip"));
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(20, 12, 20, 12);
  layout->setSpacing(10);
  footerText_ = Named(new ElidedLabel(strip), "FooterText", QStringLiteral("KovraDim"));
  footerText_->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
  layout->addWidget(footerText_, 1);
  runButton_ = Named(new QPushButton(QStringLiteral("Run diff"), strip), "RunButton", QStringLiteral("FuseFooterButton"));
  cancelButton_ = Named(new QPushButton(QStringLiteral("Close"), strip), "CancelButton", QStringLiteral("FuseFooterButton"));
  for (QPushButton* button : {runButton_, cancelButton_}) {
    button->setFont(AppFonts::Sized(AppFonts::Ui(), 12));
    button->setMinimumWidth(90);
    button->setFixedHeight(32);
    button->setAutoDefault(false);
    layout->addWidget(button);
  }
  return strip;
}

// ---------------------------------------------------------------------------------------------
// Request and set-up

void DiffWindow::LoadRequest(const DiffRequest& request) {
  request_ = request;
  workspaceRoot_ = request.WorkspaceRoot;
  leftSpace_ = request.Left.Space;
  leftSnapshotId_ = request.Left.SnapshotId;
  QString compared = request.RelativePath;
  if (compared.trimmed().isEmpty()) compared = request.Left.RelativePath;
  if (compared.trimmed().isEmpty()) compared = request.Right.RelativePath;
  comparedPath_ = SnapshotMaterializer::NormalizeRelPathForCli(compared);

  ApplyRequestToUi();
  InitRightTargetUi();
  UpdateFooterForRightType();
  SetBanner(QString());
  PrefillPrefixDefault();
  UpdateRightPreviewFromTargetSelection();
  UpdateCommandPreviewText();
  ValidateOptionsAndUpdateUi();
}

void DiffWindow::ApplyRequestToUi() {
  const DiffRequest& request = *request_;
  QString display = SnapshotMaterializer::NormalizeRelPathForCli(request.RelativePath);
  if (display.isEmpty()) display = SnapshotMaterializer::NormalizeRelPathForCli(request.Left.RelativePath);
  if (display.isEmpty()) display = SnapshotMaterializer::NormalizeRelPathForCli(request.Right.RelativePath);
  const QString name = DiffPathText::GetDisplayFileName(display);
  headerText_->setText(name.trimmed().isEmpty() ? QStringLiteral("Diff") : name);

  SetSingleItem(leftSpaceCombo_, request.Left.Space);
  SetSingleItem(leftSnapshotCombo_, SnapshotSelectorText::NormalizeForDisplay(request.Left.SnapshotId));

  const QString leftPath = SnapshotMaterializer::NormalizeRelPathForCli(request.Left.RelativePath);
  const QString rightPath = SnapshotMaterializer::NormalizeRelPathForCli(request.Right.RelativePath);
  leftPathText_->setText(leftPath.isEmpty() ? display : leftPath);
  rightPathText_->setText(rightPath.isEmpty() ? display : rightPath);

  leftSizeText_->setText(request.IsDirectory ? QString() : SideSizeText(request.Left));
  rightSizeText_->setText(request.IsDirectory ? QString() : SideSizeText(request.Right));

  QString leftTip;
  if (!request.Left.FilePath.trimmed().isEmpty()) {
    leftTip = request.Left.FilePath;
  } else if (!request.Left.Space.trimmed().isEmpty() && !request.Left.SnapshotId.trimmed().isEmpty()) {
    leftTip = QStringLiteral("snapshot ") + request.Left.Space + u' ' + request.Left.SnapshotId;
  }
  KovraToolTipFactory::SetText(*leftPathText_, leftTip);
  KovraToolTipFactory::SetText(*rightPathText_, request.Right.FilePath.trimmed().isEmpty()
                                                    ? request.Right.Kind
                                                    : request.Right.FilePath);
}

QString DiffWindow::SideSizeText(const DiffSide& side) const {
  std::optional<qint64> size = side.SizeBytes;
  if (!size && !side.FilePath.trimmed().isEmpty()) {
    const QFileInfo file(side.FilePath);
    if (file.isFile()) size = file.size();
  }
  return size ? QStringLiteral("Size: ") + DiffPathText::FormatBytes(*size) : QString();
}

void DiffWindow::InitRightTargetUi() {
  filling_ = true;
  try {
    rightTypeCombo_->setEnabled(!workspaceRoot_.trimmed().isEmpty());
    const bool snapshot = request_ && request_->Right.IsSnapshot();
    rightTypeCombo_->setCurrentIndex(snapshot ? 1 : 0);
    if (snapshot) {
      CompareTargetCombos::SetDropdownsToSnapshotEnabled(rightSpaceCombo_, rightSnapshotCombo_,
                                                           CompareTargetCombos::kWorkspacePlaceholder);
      PopulateSpacesAndSnapshots();
    } else {
      CompareTargetCombos::SetDropdownsToWorkspace(rightSpaceCombo_, rightSnapshotCombo_);
    }
  } catch (...) {
    filling_ = false;
    throw;
  }
  filling_ = false;
}

void DiffWindow::PopulateSpacesAndSnapshots() {
  SnapshotPicker::PopulateSpacesAndSnapshots(
      workspaceRoot_, rightSpaceCombo_, rightSnapshotCombo_, request_ ? request_->Right.Space : QString(),
      request_ ? request_->Right.SnapshotId : QString(), true, index_,
      [this] { RightSnapshotCombo_SelectionChanged(); });
}

void DiffWindow::PopulateSnapshotsForSelectedSpace() {
  SnapshotPicker::PopulateSnapshotsForSelectedSpace(
      workspaceRoot_, rightSpaceCombo_, rightSnapshotCombo_, request_ ? request_->Right.SnapshotId : QString(), true,
      index_, [this] { RightSnapshotCombo_SelectionChanged(); });
}

void DiffWindow::PrefillPrefixDefault() {
  if (comparedPath_.trimmed().isEmpty()) return;
  prefixBox_->setText(request_ && request_->IsDirectory ? SnapshotMaterializer::EnsureTrailingSlash(comparedPath_)
                                                        : comparedPath_);
}

void DiffWindow::UpdateFooterForRightType() {
  footerText_->setText(rightTypeCombo_->currentIndex() <= 0 ? kWorkspaceFooter : kSnapshotFooter);
}

void DiffWindow::UpdateRightPreviewFromTargetSelection() {
  if (!request_) return;
  if (request_->IsDirectory || rightTypeCombo_->currentIndex() > 0) {
    rightSizeText_->clear();
    return;
  }
  rightSizeText_->setText(SideSizeText(request_->Right));
}

DiffArgumentsBuilt DiffWindow::TryBuildDiffArguments(bool includeJson) const {
  const bool rightIsWorkspace = rightTypeCombo_->currentIndex() <= 0;
  return DiffArguments::TryBuild(
      DiffArgumentInputs{.WorkspaceRoot = workspaceRoot_,
                         .LeftSpace = leftSpace_,
                         .LeftSnapshotId = leftSnapshotId_,
                         .RightIsWorkspace = rightIsWorkspace,
                         .RightSpace = rightIsWorkspace ? QString() : SelectedText(rightSpaceCombo_),
                         .RightSnapshotId = rightIsWorkspace ? QString() : SelectedText(rightSnapshotCombo_),
                         .LimitText = limitBox_->text(),
                         .PrefixText = prefixBox_->text(),
                         .NoList = noListCheckBox_->isChecked()},
      includeJson);
}

void DiffWindow::UpdateCommandPreviewText() {
  const DiffArgumentsBuilt built = TryBuildDiffArguments(false);
  commandPreviewText_->setText(built.Ok ? QStringLiteral("kovra ") + CommandLineFormatter::Format(built.Arguments)
                                        : built.Message);
}

void DiffWindow::ValidateOptionsAndUpdateUi() {
  const DiffArgumentsBuilt built = TryBuildDiffArguments(false);
  optionsValidationText_->setText(built.Message);
  runButton_->setEnabled(built.Ok && !running_);
}

void DiffWindow::RightTypeCombo_SelectionChanged() {
  if (filling_) return;
  try {
    filling_ = true;
    try {
      if (rightTypeCombo_->currentIndex() <= 0) {
        CompareTargetCombos::SetDropdownsToWorkspace(rightSpaceCombo_, rightSnapshotCombo_);
      } else {
        CompareTargetCombos::SetDropdownsToSnapshotEnabled(rightSpaceCombo_, rightSnapshotCombo_,
                                                             CompareTargetCombos::kWorkspacePlaceholder);
        PopulateSpacesAndSnapshots();
      }
    } catch (...) {
      filling_ = false;
      throw;
    }
    filling_ = false;
    UpdateFooterForRightType();
    UpdateRightPreviewFromTargetSelection();
    UpdateCommandPreviewText();
    ValidateOptionsAndUpdateUi();
  } catch (...) {
    SetBanner(UserMessages::ErrorMessageText(std::current_exception()));
  }
}

void DiffWindow::RightSpaceCombo_SelectionChanged() {
  if (filling_) return;
  try {
    filling_ = true;
    try {
      PopulateSnapshotsForSelectedSpace();
    } catch (...) {
      filling_ = false;
      throw;
    }
    filling_ = false;
    UpdateRightPreviewFromTargetSelection();
    UpdateCommandPreviewText();
    ValidateOptionsAndUpdateUi();
  } catch (...) {
    SetBanner(UserMessages::ErrorMessageText(std::current_exception()));
  }
}

void DiffWindow::RightSnapshotCombo_SelectionChanged() {
  if (filling_) return;
  UpdateRightPreviewFromTargetSelection();
  UpdateCommandPreviewText();
  ValidateOptionsAndUpdateUi();
}

void DiffWindow::AnyOption_Changed() {
  UpdateCommandPreviewText();
  ValidateOptionsAndUpdateUi();
}

void DiffWindow::ToggleCommandPreview() {
  previewExpanded_ = !previewExpanded_;
  commandPreviewFrame_->setVisible(previewExpanded_);
  commandPreviewChevron_->SetIconKey(previewExpanded_ ? chevronUp_ : chevronDown_);
}

void DiffWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Posted, so it wins over whatever the window system focuses while the window opens.
  QTimer::singleShot(0, this, [this] { prefixBox_->setFocus(Qt::OtherFocusReason); });
}

void DiffWindow::CancelButton_Click() {
  if (running_) {
    CancelRun();
    return;
  }
  close();
}

void DiffWindow::CancelRun() {
  if (!running_) return;
  cancelRequested_ = true;
  if (run_) run_->Cancel();
}

void DiffWindow::done(int result) {
  closed_ = true;
  if (running_) {
    CancelRun();
    CloseProgressWindowSilently();
  } else if (deleteWhenClosed_) {
    deleteLater();
  }
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Run and outcome

void DiffWindow::RunButton_Click() {
  if (running_) return;
  const DiffArgumentsBuilt preview = TryBuildDiffArguments(false);
  if (!preview.Ok) {
    optionsValidationText_->setText(preview.Message);
    return;
  }
  const QString commandDisplay = CommandLineFormatter::Format(preview.Arguments);
  runButton_->setEnabled(false);
  cancelButton_->setText(QStringLiteral("Cancel"));
  running_ = true;
  cancelRequested_ = false;
  try {
    SetBanner(QString());
    const DiffArgumentsBuilt run = TryBuildDiffArguments(true);
    if (!run.Ok) {
      optionsValidationText_->setText(run.Message);
      EndRun();
      return;
    }
    ShowProgressWindow(commandDisplay);
    StartDiffRun(run.Arguments, commandDisplay);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    EndRun();
    ReportRunFailure(failure);
  }
}

void DiffWindow::ReportRunFailure(const std::exception_ptr& failure) {
  // A closed window shows nothing of its run any more.
  if (closed_) return;
  const QString message = UserMessages::ErrorMessageText(failure);
  try {
    SetBanner(message);
    ShowSimpleError(QStringLiteral("Diff"), message);
  } catch (...) {
    // The banner already says what happened.
  }
}

void DiffWindow::EndRun() {
  CloseProgressWindowSilently();
  cancelButton_->setText(QStringLiteral("Close"));
  running_ = false;
  ValidateOptionsAndUpdateUi();
  if (closed_ && deleteWhenClosed_) deleteLater();
}

void DiffWindow::ShowProgressWindow(const QString& commandDisplay) {
  if (progress_) return;
  auto* progress = new ProgressWindow(this);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(QStringLiteral("Running diff..."));
  progress->setWindowModality(Qt::WindowModal);
  connect(progress, &ProgressWindow::CancelRequested, this, [this] { OnProgressCancelRequested(); });
  progress->AppendOutput(QStringLiteral("Running diff…\n"));
  progress->AppendOutput(QStringLiteral("Command: kovra ") + commandDisplay + QStringLiteral("\n\n"));
  progress_ = progress;
  progress->show();
}

void DiffWindow::OnProgressCancelRequested() { CancelRun(); }

void DiffWindow::CloseProgressWindowSilently() {
  const QPointer<ProgressWindow> progress = progress_;
  progress_.clear();
  if (!progress) return;
  try {
    disconnect(progress, &ProgressWindow::CancelRequested, this, nullptr);
    progress->FinishAndClose();
  } catch (...) {
    // Closing the dialog is best effort; it is deleted with this window at the latest.
  }
}

// What one run has printed so far.
struct DiffWindow::RunOutput {
  QString StandardOutput;
  QString StandardError;
  StderrFooterLines Footer;
};

void DiffWindow::StartDiffRun(const QStringList& arguments, const QString& commandDisplay) {
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = arguments;
  cmd.WorkingDirectory = workspaceRoot_;
  cmd.OutputOptions = CommandOutputOptions{.ReadMode = CommandReadMode::Chunk,
                                           .ProgressFlushInterval = std::chrono::milliseconds(0),
                                           .MaxBufferedItems = kMaxBufferedItems,
                                           .OutputEncoding = std::nullopt};
  const auto output = std::make_shared<RunOutput>();
  auto* run = new CommandRun(*commands_, cmd, this);
  run_ = run;
  connect(run, &CommandRun::OutputReady, this, [this, output](const CommandOutput& item) {
    if (item.Text.isEmpty()) return;
    if (item.Kind == CommandOutputKind::StdOut) {
      output->StandardOutput += item.Text;
    } else if (item.Kind == CommandOutputKind::StdErr) {
      output->StandardError += item.Text;
      if (progress_) progress_->AppendProgress(item.Text);
      for (const QString& line : output->Footer.Take(item.Text)) footerText_->setText(line);
    }
  });
  connect(run, &CommandRun::Waiting, this, [this](bool waiting) {
    if (progress_) progress_->ShowWaiting(waiting);
  });
  connect(run, &CommandRun::Finished, this, [this, run, output, commandDisplay](const CommandResult& result) {
    run->deleteLater();
    run_.clear();
    OnDiffRunFinished(result, *output, commandDisplay);
  });
  run->Start();
}

void DiffWindow::OnDiffRunFinished(const CommandResult& result, RunOutput& output, const QString& commandDisplay) {
  const bool failed = result.Error || cancelRequested_;
  // The child has ended: its modal progress dialog goes before anything reports the run, so that
  // no dialog of a finished run stays over this window (or under its results).
  EndRun();
  if (failed) {
    ReportRunFailure(result.Error ? result.Error : std::make_exception_ptr(OperationCanceledError()));
    return;
  }
  if (!output.Footer.Rest().isEmpty()) footerText_->setText(output.Footer.Rest());
  const int exitCode = result.ExitCode.value_or(-1);
  ShowOutcome(exitCode, commandDisplay, output.StandardOutput, output.StandardError,
              DiffRunReport::BuildDetails(commandDisplay, exitCode, output.StandardOutput, output.StandardError));
}

void DiffWindow::ShowOutcome(int exitCode, const QString& commandDisplay, const QString& standardOutput,
                             const QString& standardError, QString details) {
  if (closed_) return;
  if (exitCode == 0) {
    QString parseError;
    const std::optional<DiffResultWindowRequest> results = DiffResultParser::TryBuildWindowRequest(
        workspaceRoot_, QStringLiteral("kovra ") + commandDisplay, standardOutput, parseError);
    if (results) {
      auto* window = new DiffResultWindow(*results, this);
      window->setAttribute(Qt::WA_DeleteOnClose);
      window->setWindowModality(Qt::WindowModal);
      emit ResultsShown(window);
      window->show();
      return;
    }
    if (!parseError.trimmed().isEmpty()) {
      details += QStringLiteral("\nGUI parse error:\n") + parseError + u'\n';
    }
  }
  MessageWindowOptions options;
  options.Title = exitCode != 0 ? QStringLiteral("Diff failed") : QStringLiteral("Diff completed");
  options.Message = DiffRunReport::BuildShortMessage(standardOutput, standardError, exitCode);
  options.Details = std::move(details);
  options.Buttons = MessageWindowButtons::Ok;
  options.Icon = exitCode != 0 ? MessageWindowIcon::Error : MessageWindowIcon::Info;
  options.DefaultResult = MessageWindowResult::Ok;
  MessageWindow::ShowInternal(this, options);
}

void DiffWindow::ShowSimpleError(const QString& title, const QString& message) {
  MessageWindowOptions options;
  options.Title = title.isNull() ? QStringLiteral("Message") : title;
  options.Message = message;
  options.Buttons = MessageWindowButtons::Ok;
  options.Icon = MessageWindowIcon::Error;
  options.DefaultResult = MessageWindowResult::Ok;
  MessageWindow::ShowInternal(this, options);
}

void DiffWindow::SetBanner(const QString& text) {
  if (text.trimmed().isEmpty()) {
    bannerText_->clear();
    banner_->hide();
    return;
  }
  bannerText_->setText(text);
  banner_->show();
}

}  // namespace kovra::gui
