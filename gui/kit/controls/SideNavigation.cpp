#include "gui/kit/controls/SideNavigation.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/controls/WidgetNaming.h"

namespace kovra::gui {

namespace {

constexpr int kSpacing = 10;
constexpr int kTightestSpacing = 2;

}  // namespace

SideNavigation::SideNavigation(const Names& names, QWidget* parent) : QFrame(parent) {
  Named(this, names.Pane, QStringLiteral("SideNavPane"));
  auto* pane = new QVBoxLayout(this);
  pane->setContentsMargins(0, 0, names.RightInset, 0);
  pane->setSpacing(0);
  auto* scroll = Named(new QScrollArea(), names.Scroll, QStringLiteral("SideNavScroll"));
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* upper = new QWidget();
  column_ = new QVBoxLayout(upper);
  column_->setContentsMargins(8, 10, 8, 10);
  column_->setSpacing(kSpacing);
  column_->addStretch(1);
  scroll->setWidget(upper);
  viewport_ = scroll->viewport();
  viewport_->installEventFilter(this);
  pane->addWidget(scroll, 1);
  auto* rule = Named(new QFrame(), names.Rule, QStringLiteral("SideNavRule"));
  foot_ = new QVBoxLayout(rule);
  foot_->setContentsMargins(0, 10, 0, 0);
  auto* bottom = new QVBoxLayout();
  bottom->setContentsMargins(8, 0, 8, 10);
  bottom->addWidget(rule);
  pane->addLayout(bottom);
  SetOpen(false);
}

VectorIconButton* SideNavigation::AddButton(const Entry& entry) {
  VectorIconButton* button = MakeButton(entry, QStringLiteral("SideNavButton"));
  // Above the stretch that keeps the column at the top.
  column_->insertWidget(column_->count() - 1, button);
  FitColumn();
  return button;
}

bool SideNavigation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport_ && event->type() == QEvent::Resize) FitColumn();
  return QFrame::eventFilter(watched, event);
}

void SideNavigation::FitColumn() {
  const QMargins margins = column_->contentsMargins();
  int buttons = 0;
  int buttonsHeight = 0;
  for (int i = 0; i < column_->count(); ++i) {
    // The item's hint, unlike the widget's, is bounded by the button's minimum and maximum size,
    // as the layout will place it.
    if (QLayoutItem* item = column_->itemAt(i); item->widget() != nullptr) {
      ++buttons;
      buttonsHeight += item->sizeHint().height();
    }
  }
  if (buttons == 0) return;
  // One gap more than between the buttons: the stretch below them may take one too.
  const int gaps = buttons;
  const int room = viewport_->height() - margins.top() - margins.bottom() - buttonsHeight;
  column_->setSpacing(std::clamp(room / gaps, kTightestSpacing, kSpacing));
}

VectorIconButton* SideNavigation::SetFootButton(const Entry& entry) {
  VectorIconButton* button = MakeButton(entry, QStringLiteral("SideNavButton SideNavDangerButton"));
  foot_->addWidget(button);
  return button;
}

void SideNavigation::ShowOnlyWhenOpen(QWidget* widget) {
  openOnly_.push_back(widget);
  widget->setVisible(open_);
}

std::vector<VectorIconButton*> SideNavigation::Buttons() const {
  std::vector<VectorIconButton*> buttons;
  for (const Labelled& entry : buttons_) buttons.push_back(entry.Button);
  return buttons;
}

void SideNavigation::SetOpen(bool open) {
  open_ = open;
  setFixedWidth(open_ ? kOpenWidth : kClosedWidth);
  for (const Labelled& entry : buttons_) entry.Button->setText(open_ ? entry.Label : QString());
  for (QWidget* widget : openOnly_) widget->setVisible(open_);
}

VectorIconButton* SideNavigation::MakeButton(const Entry& entry, const QString& classes) {
  const QString label = QString::fromUtf8(entry.Label);
  auto* button = Named(new VectorIconButton(open_ ? label : QString()), entry.Name, classes);
  // Exactly as wide as the column, whatever its label needs: a button wider than the pane would
  // let the column scroll sideways when the focus moves along it, shifting every icon.
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  button->SetIconKey(entry.Icon);
  button->setAccessibleName(QString::fromUtf8(entry.AccessibleName));
  KovraToolTipFactory::SetText(*button, QString::fromUtf8(entry.ToolTip));
  buttons_.push_back({button, label});
  return button;
}

}  // namespace kovra::gui
