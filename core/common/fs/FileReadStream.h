#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/common/IReadStream.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// Reads a regular file from its start, straight from the descriptor (callers read in large
// blocks, so there is no buffer of its own). Owns the descriptor; one reader at a time. Every file
// read through it is one kovra keeps itself (objects, spool files), so a link or a special file
// in its place is damage, never followed and never waited on.
class FileReadStream : public IReadStream {
 public:
  // Opens `path` for reading, without following a link in its last component and without
  // blocking (the descriptor stays non-blocking; a read that finds that it matters clears it).
  // Throws FileNotFoundError or DirectoryNotFoundError when it is missing, AccessDeniedError
  // when it may not be read, InvalidDataError when it is a link or not a regular file, IoError
  // otherwise; every message names the path.
  explicit FileReadStream(std::string path);
  // Reads from `fd`, already opened for reading a regular file (see ConfinedStore::OpenForRead);
  // `path` names it in messages.
  FileReadStream(UniqueFd fd, std::string path);
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  const std::string& Path() const noexcept { return path_; }
  int Fd() const noexcept { return fd_.Get(); }
  // The file's size now, from fstat.
  std::uint64_t Size() const;
  // Moves back to the file's first byte.
  void Rewind();
  // Reads until `buffer` is full or the file ends; returns the count read.
  std::size_t ReadFully(std::span<std::uint8_t> buffer);

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace kovra
