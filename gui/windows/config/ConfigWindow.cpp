#include "gui/windows/config/ConfigWindow.h"

#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/run/actions/WorkspaceConfigAction.h"
#include "gui/common/UserDataFolders.h"
#include "gui/kit/controls/ClampingSpinBox.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 480;
constexpr int kValueColumn = 220;
constexpr int kBoxWidth = 140;
constexpr int kShortcutWidth = 200;
constexpr int kFooterButtonWidth = 160;

QLabel* Text(const QString& text, const QString& styleClass) {
  auto* label = new QLabel(text);
  StyleClasses::Set(*label, {styleClass});
  label->setWordWrap(styleClass == QStringLiteral("ConfigSubtext"));
  return label;
}

QFrame* Separator(const QString& styleClass) {
  auto* line = new QFrame();
  StyleClasses::Set(*line, {styleClass});
  line->setFixedHeight(1);
  return line;
}

// A section: title and subtext on the left, `controls` in the fixed right column.
QWidget* Section(const QString& title, const QString& subtext, QLayout* controls) {
  auto* section = new QWidget();
  auto* grid = new QGridLayout(section);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setColumnStretch(0, 1);
  grid->setColumnMinimumWidth(1, kValueColumn);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  texts->addWidget(Text(title, QStringLiteral("ConfigTitle")));
  texts->addWidget(Text(subtext, QStringLiteral("ConfigSubtext")));
  grid->addLayout(texts, 0, 0, Qt::AlignTop);
  grid->addLayout(controls, 0, 1, Qt::AlignRight | Qt::AlignTop);
  return section;
}

ClampingSpinBox* NumberBox(const QString& name, int minimum, int maximum) {
  auto* box = new ClampingSpinBox();
  box->setObjectName(name);
  box->setRange(minimum, maximum);
  box->setSingleStep(1);
  box->setFixedWidth(kBoxWidth);
  box->setAlignment(Qt::AlignRight);
  return box;
}

QPushButton* Button(const QString& name, const QString& text, int width) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setFixedWidth(width);
  button->setAutoDefault(false);
  return button;
}

// Half to even, as the values of the slider and the boxes are whole numbers anyway.
int RoundHalfToEven(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

ConfigWindow::ConfigWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ConfigWindow"));
  setWindowTitle(QStringLiteral("Config Settings"));
  setFixedSize(kWidth, kHeight);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  BuildLayout();
  WireControls();
}

void ConfigWindow::BuildLayout() {
  auto* root = new QGridLayout(this);
  root->setContentsMargins(24, 24, 24, 24);
  root->setSpacing(0);
  root->setRowStretch(0, 1);

  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("ConfigScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("ConfigContent"));
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);

  zstdUpDown_ = NumberBox(QStringLiteral("ZstdUpDown"), kMinZstd, kMaxZstd);
  auto* zstdBox = new QVBoxLayout();
  zstdBox->setContentsMargins(0, 2, 0, 0);
  zstdBox->addWidget(zstdUpDown_);
  auto* zstdSection = new QWidget();
  auto* zstdGrid = new QVBoxLayout(zstdSection);
  zstdGrid->setContentsMargins(0, 0, 0, 0);
  zstdGrid->setSpacing(10);
  zstdGrid->addWidget(Section(QStringLiteral("Zstd Compression Level"),
                              QStringLiteral("Changing this later does NOT change the zstdLevel of "
                                             "existing CAS chunks."),
                              zstdBox));
  zstdSlider_ = new QSlider(Qt::Horizontal);
  zstdSlider_->setObjectName(QStringLiteral("ZstdSlider"));
  zstdSlider_->setRange(kMinZstd, kMaxZstd);
  zstdSlider_->setTickInterval(1);
  zstdSlider_->setSingleStep(1);
  zstdSlider_->setPageStep(1);
  auto* sliderRow = new QHBoxLayout();
  sliderRow->setSpacing(0);
  auto* low = Text(QStringLiteral("1"), QStringLiteral("ConfigSliderEnd"));
  auto* high = Text(QStringLiteral("22"), QStringLiteral("ConfigSliderEnd"));
  sliderRow->addWidget(low);
  sliderRow->addSpacing(10);
  sliderRow->addWidget(zstdSlider_, 1);
  sliderRow->addSpacing(10);
  sliderRow->addWidget(high);
  zstdGrid->addLayout(sliderRow);
  stack->addWidget(zstdSection);
  stack->addWidget(Separator(QStringLiteral("ConfigSeparator")));

  parallelUpDown_ = NumberBox(QStringLiteral("ParallelUpDown"), kMinParallel, kMaxParallel);
  auto* parallelBox = new QVBoxLayout();
  parallelBox->setContentsMargins(0, 2, 0, 0);
  parallelBox->addWidget(parallelUpDown_);
  stack->addWidget(Section(QStringLiteral("Parallel Threads"),
                           QStringLiteral("Cannot exceed the number of CPU cores."), parallelBox));
  stack->addWidget(Separator(QStringLiteral("ConfigSeparator")));

  openIgnoreButton_ = Button(QStringLiteral("OpenIgnoreButton"), QStringLiteral("Open kovraignore.json..."),
                             kShortcutWidth);
  openRootButton_ = Button(QStringLiteral("OpenRootButton"), QStringLiteral("Open root..."), kShortcutWidth);
  auto* ignoreButtons = new QVBoxLayout();
  ignoreButtons->setSpacing(10);
  ignoreButtons->addWidget(openIgnoreButton_);
  ignoreButtons->addWidget(openRootButton_);
  stack->addWidget(Section(QStringLiteral("Open ignore file"),
                           QStringLiteral("Open kovraignore.json in the workspace root directory."),
                           ignoreButtons));
  stack->addWidget(Separator(QStringLiteral("ConfigSeparator")));

  openLocalDataButton_ = Button(QStringLiteral("OpenLocalDataButton"),
                                QStringLiteral("Open local data folder..."), kShortcutWidth);
  auto* localButtons = new QVBoxLayout();
  localButtons->setSpacing(10);
  localButtons->addWidget(openLocalDataButton_);
  stack->addWidget(Section(QStringLiteral("Open local data folder"),
                           QStringLiteral("Open local logs, crash reports, caches, and recent "
                                          "workspace data."),
                           localButtons));
  stack->addStretch();
  scroll->setWidget(content);
  root->addWidget(scroll, 0, 0);

  auto* footerRule = Separator(QStringLiteral("ConfigFooterSeparator"));
  auto* footerRuleBox = new QVBoxLayout();
  footerRuleBox->setContentsMargins(0, 16, 0, 0);
  footerRuleBox->addWidget(footerRule);
  root->addLayout(footerRuleBox, 1, 0);

  updateButton_ = Button(QStringLiteral("UpdateButton"), QStringLiteral("Update"), kFooterButtonWidth);
  cancelButton_ = Button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), kFooterButtonWidth);
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(0, 12, 0, 0);
  footer->setSpacing(12);
  footer->addStretch();
  footer->addWidget(updateButton_);
  footer->addWidget(cancelButton_);
  root->addLayout(footer, 2, 0);
}

void ConfigWindow::WireControls() {
  connect(zstdSlider_, &QSlider::valueChanged, this, &ConfigWindow::OnZstdSliderChanged);
  connect(zstdUpDown_, &QSpinBox::valueChanged, this, &ConfigWindow::OnZstdBoxChanged);
  connect(updateButton_, &QPushButton::clicked, this, &ConfigWindow::OnUpdateClicked);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(openIgnoreButton_, &QPushButton::clicked, this, &ConfigWindow::OnOpenIgnoreClicked);
  connect(openRootButton_, &QPushButton::clicked, this, &ConfigWindow::OnOpenRootClicked);
  connect(openLocalDataButton_, &QPushButton::clicked, this, &ConfigWindow::OnOpenLocalDataClicked);
}

void ConfigWindow::SetZstdLevelUi(int level) {
  const int clamped = std::clamp(level, kMinZstd, kMaxZstd);
  const bool was = syncing_;
  syncing_ = true;
  zstdSlider_->setValue(clamped);
  zstdUpDown_->setValue(clamped);
  syncing_ = was;
}

void ConfigWindow::SetParallelUi(int threads) {
  const bool was = syncing_;
  syncing_ = true;
  parallelUpDown_->setValue(std::clamp(threads, kMinParallel, kMaxParallel));
  syncing_ = was;
}

void ConfigWindow::OnZstdSliderChanged(int value) {
  if (syncing_) return;
  SetZstdLevelUi(RoundHalfToEven(value));
}

void ConfigWindow::OnZstdBoxChanged(int value) {
  if (syncing_) return;
  SetZstdLevelUi(RoundHalfToEven(value));
}

void ConfigWindow::OnUpdateClicked() {
  if (configAction_ == nullptr) return;
  const int zstd = RoundHalfToEven(zstdSlider_->value());
  // An emptied box already stands for its minimum, 1.
  const int parallel = RoundHalfToEven(parallelUpDown_->value());
  try {
    configAction_->TrySet(this, workspacePath_, parallel, zstd);
  } catch (...) {
    UserMessages::Inform(this, QStringLiteral("Config update failed"),
                         UserMessages::ErrorMessageText(std::current_exception()),
                         UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

void ConfigWindow::OnOpenIgnoreClicked() {
  TryOpenShell(QDir(workspacePath_).filePath(QStringLiteral("kovraignore.json")));
}

void ConfigWindow::OnOpenRootClicked() { TryOpenShell(workspacePath_); }

void ConfigWindow::OnOpenLocalDataClicked() {
  const QString folder = GetLocalDataFolderPath();
  if (!QDir().mkpath(folder)) {
    UserMessages::Inform(this, QStringLiteral("Open failed"), QStringLiteral("Failed to create the local data folder."),
                         folder + QStringLiteral("\n\nThe folder could not be created."), MessageWindowIcon::Error);
    return;
  }
  TryOpenShell(folder);
}

QString ConfigWindow::GetLocalDataFolderPath() {
  const std::string local = UserDataFolders::LocalData();
  const std::string base = local.empty() ? UserDataFolders::ExecutableFolder() : local;
  return QString::fromStdString(UserDataFolders::Join(base, "kovra"));
}

void ConfigWindow::TryOpenShell(const QString& path) {
  const QString error = DesktopOpener::TryOpen(path);
  if (error.isEmpty()) return;
  UserMessages::Inform(this, QStringLiteral("Open failed"), error, QString(), MessageWindowIcon::Error);
}

void ConfigWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  PostFocusSlider();
}

bool ConfigWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) PostFocusSlider();
  return QDialog::event(event);
}

void ConfigWindow::PostFocusSlider() {
  QTimer::singleShot(0, this, [this] { zstdSlider_->setFocus(Qt::OtherFocusReason); });
}

}  // namespace kovra::gui
