#pragma once

#include <QString>

class QObject;

namespace kovra::gui {

// The private scratch folder of one comparison launch (extracted copies), removed when this
// object goes out of scope, unless it was handed to the window that reads the copies: then it is
// removed when that window is destroyed. Owns the folder, not its creation. UI thread only.
class ComparisonScratchFolder {
 public:
  explicit ComparisonScratchFolder(QString path);
  ~ComparisonScratchFolder();
  ComparisonScratchFolder(const ComparisonScratchFolder&) = delete;
  ComparisonScratchFolder& operator=(const ComparisonScratchFolder&) = delete;

  const QString& Path() const { return path_; }
  // From now on the destruction of `window` removes the folder.
  void HandTo(QObject* window);

 private:
  QString path_;
};

}  // namespace kovra::gui
