#include "gui/comparison/DiffResultPathRow.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "gui/controls/KovraToolTipFactory.h"
#include "gui/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

const QString kHoverClass = QStringLiteral("DiffResultPathRowHover");

}  // namespace

DiffResultPathRow::DiffResultPathRow(const QString& path, DiffResultSection section, QWidget* parent)
    : QFrame(parent), path_(path), section_(section) {
  setObjectName(QStringLiteral("DiffResultPathRow"));
  StyleClasses::Set(*this, {QStringLiteral("DiffResultPathRow")});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("DiffResultPathText"));
  StyleClasses::Set(*text_, {QStringLiteral("DiffResultPathText")});
  text_->setContentsMargins(16, 0, 0, 0);
  text_->setTextFormat(Qt::PlainText);
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  text_->setMinimumWidth(0);
  layout->addWidget(text_, 1, Qt::AlignVCenter);
  KovraToolTipFactory::SetText(*this, path_);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = BuildContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(at));
  });
  Elide();
}

QString DiffResultPathRow::ShownText() const { return text_->text(); }

QMenu* DiffResultPathRow::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QAction* text = menu->addAction(QStringLiteral("Compare Text..."));
  text->setEnabled(!LooksLikeDirectoryPath(path_));
  QAction* exportAction = menu->addAction(QStringLiteral("Compare Export..."));
  connect(text, &QAction::triggered, this, [this] { emit CompareRequested(section_, path_, true); });
  connect(exportAction, &QAction::triggered, this, [this] { emit CompareRequested(section_, path_, false); });
  return menu;
}

bool DiffResultPathRow::LooksLikeDirectoryPath(const QString& path) {
  return !path.trimmed().isEmpty() && path.endsWith(QLatin1Char('/'));
}

void DiffResultPathRow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Elide();
}

void DiffResultPathRow::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  SetHovered(true);
}

void DiffResultPathRow::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  SetHovered(false);
}

void DiffResultPathRow::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

void DiffResultPathRow::Elide() {
  const int width = text_->contentsRect().width();
  const QString shown =
      width > 0 ? text_->fontMetrics().elidedText(path_, Qt::ElideRight, width) : path_;
  if (text_->text() != shown) text_->setText(shown);
}

void DiffResultPathRow::SetHovered(bool hovered) {
  for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(text_)}) {
    if (hovered) {
      StyleClasses::Add(*widget, kHoverClass);
    } else {
      StyleClasses::Remove(*widget, kHoverClass);
    }
  }
}

}  // namespace kovra::gui
