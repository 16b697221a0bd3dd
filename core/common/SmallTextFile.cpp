#include "core/common/SmallTextFile.h"

#include <array>
#include <span>

#include "core/common/DurableFiles.h"
#include "core/common/FileReadStream.h"
#include "core/common/KovraUuid.h"

namespace kovra {

std::string SmallTextFile::ReadAll(const std::string& path) {
  FileReadStream stream(path);
  std::string text;
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    const std::size_t count = stream.Read(buffer);
    if (count == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), count);
  }
}

bool SmallTextFile::WriteAtomically(const std::string& path, std::string_view text,
                                    bool overwrite) {
  if (!overwrite && DurableFiles::Exists(path)) return false;
  const std::string temporary = path + "." + KovraUuid::NewGuidHex() + ".tmp";
  UniqueFd fd = DurableFiles::CreateNew(temporary);
  try {
    DurableFiles::WriteAll(
        fd.Get(),
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), temporary);
    DurableFiles::SyncData(fd.Get(), temporary);
    DurableFiles::Close(fd, temporary);
    bool written = true;
    if (overwrite) {
      DurableFiles::RenameReplace(temporary, path);
    } else {
      written = DurableFiles::RenameNoReplace(temporary, path) ==
                DurableFiles::RenameOutcome::Renamed;
    }
    DurableFiles::RemoveQuietly(temporary);
    if (written) DurableFiles::SyncDirectory(DurableFiles::ParentOf(path));
    return written;
  } catch (...) {
    DurableFiles::RemoveQuietly(temporary);
    throw;
  }
}

}  // namespace kovra
