#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/IReadStream.h"

namespace kovra {

// A tree's hash is the BLAKE3 hash of its whole payload, so every reader that hands tree entries
// on (extract, restore, fuse, scoped save, comparison) checks a payload against the hash it was
// looked up by before trusting it: a changed name, size or entry count is then damage, never a
// different snapshot.
class TreePayloadHashCheck {
 public:
  // Forward-only pass-through reader that hashes every byte it hands on and, once the wrapped
  // stream ends, compares the hash with the tree hash: InvalidDataError "Tree payload of
  // tree_hash='<hash>' in <where> is damaged: ..." when they differ. Failures of the wrapped
  // stream (InvalidDataError, EndOfStreamError) are raised again, same type, in that form.
  // Entries handed on before the end come from bytes not yet checked; a caller that acts on them
  // before the end must be able to undo it (extract and restore roll back). One reader, one
  // thread.
  class CheckingReadStream : public IReadStream {
   public:
    CheckingReadStream(std::unique_ptr<IReadStream> inner, std::string treeHash,
                       std::string where);
    std::size_t Read(std::span<std::uint8_t> buffer) override;

   private:
    std::unique_ptr<IReadStream> inner_;
    std::string treeHash_;
    std::string where_;
    Blake3HashCalculator::Blake3IncrementalHasher hasher_;
    bool checked_ = false;
  };

  // InvalidDataError "Tree payload of tree_hash='<hash>' in <where> is damaged: ..." (`where`
  // as "manifest.db" or "tree file '<path>'") when `payload` does not hash to `treeHash`.
  static void Require(std::string_view treeHash, std::span<const std::uint8_t> payload,
                      std::string_view where);
  // The message of every failure above: "Tree payload of tree_hash='<hash>' in <where> is
  // damaged: <detail>".
  static std::string DamagedMessage(std::string_view treeHash, std::string_view where,
                                    std::string_view detail);

 private:
  [[noreturn]] static void ThrowDamaged(std::string_view treeHash, std::string_view where,
                                        std::string_view computed);
};

}  // namespace kovra
