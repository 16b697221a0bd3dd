#include "core/cas/TreePayloadHashCheck.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"

namespace kovra {

TreePayloadHashCheck::CheckingReadStream::CheckingReadStream(std::unique_ptr<IReadStream> inner,
                                                             std::string treeHash,
                                                             std::string where)
    : inner_(std::move(inner)), treeHash_(std::move(treeHash)), where_(std::move(where)) {
  if (!inner_) throw ArgumentNullError("The payload stream is missing.", "inner");
}

std::size_t TreePayloadHashCheck::CheckingReadStream::Read(std::span<std::uint8_t> buffer) {
  if (checked_ || buffer.empty()) return 0;
  std::size_t got = 0;
  try {
    got = inner_->Read(buffer);
  } catch (const EndOfStreamError& error) {
    throw EndOfStreamError(DamagedMessage(treeHash_, where_, error.what()));
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(DamagedMessage(treeHash_, where_, error.what()));
  }
  if (got > 0) {
    hasher_.Append(buffer.first(got));
    return got;
  }
  checked_ = true;
  const std::string computed = hasher_.FinalizeHexAndReset();
  if (!AsciiText::EqualsIgnoreCase(computed, treeHash_)) ThrowDamaged(treeHash_, where_, computed);
  return 0;
}

void TreePayloadHashCheck::Require(std::string_view treeHash,
                                   std::span<const std::uint8_t> payload, std::string_view where) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(payload);
  const std::string computed = hasher.FinalizeHexAndReset();
  if (!AsciiText::EqualsIgnoreCase(computed, treeHash)) ThrowDamaged(treeHash, where, computed);
}

std::string TreePayloadHashCheck::DamagedMessage(std::string_view treeHash, std::string_view where,
                                                 std::string_view detail) {
  return fmt::format("Tree payload of tree_hash='{}' in {} is damaged: {}", treeHash, where,
                     detail);
}

void TreePayloadHashCheck::ThrowDamaged(std::string_view treeHash, std::string_view where,
                                        std::string_view computed) {
  throw InvalidDataError(
      DamagedMessage(treeHash, where, fmt::format("its bytes hash to {}.", computed)));
}

}  // namespace kovra
