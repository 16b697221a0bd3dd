#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace kovra::gui {

// One entry of a snapshot that the Files tab asks its host to extract and open, restore or
// validate: its "/"-separated path from the snapshot root (empty for the root folder) and whether
// it is a folder of the tree (true) or an entry of the file list (false).
struct OpenRequest {
  QString RelativePath;
  bool IsDirectory = false;

  bool operator==(const OpenRequest&) const = default;
  // "OpenRequest { RelativePath = docs, IsDirectory = True }"
  QString ToString() const;
};

}  // namespace kovra::gui

Q_DECLARE_METATYPE(kovra::gui::OpenRequest)
Q_DECLARE_METATYPE(QList<kovra::gui::OpenRequest>)
