#include "core/init/InitService.h"

#include <string>

#include "core/activity/ActivityService.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra {

const std::string_view InitService::kDefaultIgnoreText =
    "{\r\n"
    "  \"exclude\": [\r\n"
    "    \".kovra/**\",\r\n"
    "    \".git/**\",\r\n"
    "    \"bin/**\",\r\n"
    "    \"obj/**\"\r\n"
    "  ],\r\n"
    "  \"excludeFiles\": [\r\n"
    "    \"*.tmp\",\r\n"
    "    \"*.log\",\r\n"
    "    \"*.user\"\r\n"
    "  ],\r\n"
    "  \"excludeDirs\": [\r\n"
    "    \"cache/\",\r\n"
    "    \"temp/\",\r\n"
    "    \".vs/\"\r\n"
    "  ],\r\n"
    "  \"include\": [\r\n"
    "  ],\r\n"
    "  \"includeFiles\": [\r\n"
    "  ],\r\n"
    "  \"includeDirs\": [\r\n"
    "  ]\r\n"
    "}";

const std::string_view InitService::kDefaultConfigText =
    "{\r\n"
    "  \"defaultParallelism\": 8,\r\n"
    "  \"zstdLevel\": 4\r\n"
    "}";

namespace {

void CreateFolder(const std::string& path) { DurableFiles::EnsureDirectories(path); }

// Creates the file with `text`, flushed, unless something (even a dangling link) already has
// its name.
void WriteIfMissing(const std::string& path, std::string_view text) {
  CreateFolder(DurableFiles::ParentOf(path));
  SmallTextFile::WriteAtomically(path, text, false);
}

}  // namespace

void InitService::Initialize(std::string_view workspaceRoot, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  const std::string w = KovraPaths::NormalizeRoot(workspaceRoot);
  for (const std::string& folder : {
           KovraPaths::GetKovraRoot(w),
           KovraPaths::GetStoreRoot(w),
           KovraPaths::GetManifestsRoot(w),
           KovraPaths::GetCasStoreRoot(w),
           KovraPaths::GetRepairRoot(w),
           KovraPaths::GetRepairCasRoot(w),
           KovraPaths::GetTempRoot(w),
           KovraPaths::GetRepairTempRoot(w),
           KovraPaths::GetRepairRunTempRoot(w),
           KovraPaths::GetSnapshotsRoot(w),
           KovraPaths::GetSnapshotsSpacePath(w, "main"),
       }) {
    CreateFolder(folder);
  }
  WriteIfMissing(KovraPaths::GetLockPath(w), "");
  WriteIfMissing(KovraPaths::Combine(w, "kovraignore.json"), kDefaultIgnoreText);
  WriteIfMissing(KovraPaths::GetCurrentSpaceFilePath(w), "main");
  WriteIfMissing(KovraPaths::GetConfigFilePath(w), kDefaultConfigText);
  ActivityService::EnsureInitialized(w, stop);
}

}  // namespace kovra
