#pragma once

#include <string>
#include <string_view>

namespace kovra {

// Small files that other programs read whole (config.json, the current-space pointer, the space
// rename journal). Writes replace the file in one rename, so a reader sees the old or the new
// text, never a partial one: the text first goes to "<target>.<32 hex>.tmp" beside the target,
// created with O_CREAT|O_EXCL (a link planted under that name is never followed) and flushed;
// the temporary file is gone in every outcome. Stateless; any thread; concurrent writers of one
// target are not coordinated (the repository lock keeps them apart).
class SmallTextFile {
 public:
  // The whole content, bytes unchanged. Throws FileNotFoundError/DirectoryNotFoundError when it
  // is missing, AccessDeniedError, or IoError (also for a folder).
  static std::string ReadAll(const std::string& path);
  // Writes `text` as the whole content of `path`. With `overwrite` false an existing target is
  // kept and false is returned; otherwise true once the new content is in place and its folder
  // flushed. Throws DirectoryNotFoundError when the folder is missing, IoError/AccessDeniedError
  // for other failures (the old content then stays).
  static bool WriteAtomically(const std::string& path, std::string_view text,
                              bool overwrite = true);
};

}  // namespace kovra
