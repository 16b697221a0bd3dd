#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "gui/kit/filestab/FilesTabPresenter.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"

namespace kovra::test {

// The controls of a Files tab beside an Overview tab in a shown window, and a presenter over
// them reading through the real manifest store. The Files tab is shown unless a test leaves it.
struct FilesTabHost {
  FilesTabHost() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(tabs);
    overview = new QWidget();
    tabs->addTab(overview, QStringLiteral("Overview"));
    files = new QWidget();
    auto* page = new QVBoxLayout(files);
    page->addWidget(search);
    page->addWidget(tree);
    page->addWidget(list);
    page->addWidget(status);
    page->addWidget(listStatus);
    tabs->addTab(files, QStringLiteral("Files"));
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tabs->setCurrentWidget(files);
    presenter = std::make_unique<gui::FilesTabPresenter>(tabs, files, tree, search, list, status,
                                                         listStatus, store);
    window.resize(700, 900);
    window.show();
  }
  ~FilesTabHost() { presenter.reset(); }

  QWidget window;
  QTabWidget* tabs = new QTabWidget();
  QWidget* overview = nullptr;
  QWidget* files = nullptr;
  QTreeView* tree = new QTreeView();
  QLineEdit* search = new QLineEdit();
  QListView* list = new QListView();
  QLabel* status = new QLabel();
  QLabel* listStatus = new QLabel();
  std::shared_ptr<gui::KovraGuiPathService> paths = std::make_shared<gui::KovraGuiPathService>();
  std::shared_ptr<gui::SqliteGuiManifestStore> store = std::make_shared<gui::SqliteGuiManifestStore>(*paths);
  std::unique_ptr<gui::FilesTabPresenter> presenter;
};

}  // namespace kovra::test
