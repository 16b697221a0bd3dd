#pragma once

#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestSnapshotTreeMeta.h"

namespace kovra {

// Whether the paths a user asked restore for name anything of the snapshot: a path that matches
// nothing is not found, never a restore that "succeeds" with nothing written back. (Extract
// instead skips such a path, extracts the others and lists it as missing.) Looked up in the
// snapshot's trees before anything is written, with the snapshot's own name rule. Stateless; the
// caller's thread.
class RequestedPathCheck {
 public:
  // What a requested path must name to select something.
  enum class Kind {
    Folder,  // a folder at the path (its contents are selected)
    Any,     // an entry of any kind at the path
  };
  struct Request {
    std::string Path;  // a cleaned logical path; blank requests are skipped
    Kind Wanted = Kind::Any;
  };

  // InvalidOperationError when a request names nothing of the kind it asks for: "Path '<p>' not
  // found in snapshot '<id>'." or "Paths not found in snapshot '<id>': '<p>', '<q>'.", each path
  // asked for as a folder followed by " as a folder"; the exit-code classifier counts it as not
  // found. Reader and tree failures propagate; OperationCanceledError when `stop` is requested.
  static void RequireMatched(ManifestDbReader& reader, const ManifestSnapshotTreeMeta& snapshot,
                             std::span<const Request> requests, std::stop_token stop);
};

}  // namespace kovra
