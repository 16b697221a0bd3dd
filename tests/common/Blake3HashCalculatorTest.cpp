#include "core/common/Blake3HashCalculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/MemoryReadStream.h"
#include "core/common/fs/FileReadStream.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::TempDir;
using test::RandomBytes;

const std::string kEmptyDigest = "AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262";

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string B3sum(const std::filesystem::path& file) {
  const auto result = test::RunProcess({"/usr/bin/b3sum", "--no-names", file.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return AsciiText::ToUpper(AsciiText::Trim(result.out));
}

TEST(Blake3HashCalculatorTest, WholeStreamHashEqualsB3sumOnFixturesOfEverySizeClass) {
  TempDir dir;
  const Blake3HashCalculator calculator;
  // Sizes around BLAKE3's 1 KiB chunk and 64 KiB read block, and a multi-block file.
  for (const std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 65535u, 65536u, 65537u, 3000001u}) {
    const auto file = dir / ("fixture_" + std::to_string(size));
    test::WriteFile(file, RandomBytes(size, static_cast<unsigned>(size)));
    FileReadStream stream(file.string());
    EXPECT_EQ(calculator.ComputeHash(stream), B3sum(file)) << size;
  }
}

TEST(Blake3HashCalculatorTest, EmptyInputHasThePublishedDigestInUpperCase) {
  const Blake3HashCalculator calculator;
  MemoryReadStream empty({});
  EXPECT_EQ(calculator.ComputeHash(empty), kEmptyDigest);
  const auto hasher = calculator.CreateIncrementalHasher();
  hasher->Append({});
  EXPECT_EQ(hasher->FinalizeHexAndReset(), kEmptyDigest);
  EXPECT_EQ(hasher->FinalizeHexAndReset(), kEmptyDigest);
}

TEST(Blake3HashCalculatorTest, IncrementalHashIgnoresHowTheInputIsSplitAndResetsAfterFinalize) {
  const Blake3HashCalculator calculator;
  const std::string text = RandomBytes(5000, 7);
  MemoryReadStream oneByteReads(Bytes(text), 1);
  const std::string expected = calculator.ComputeHash(oneByteReads);

  const auto hasher = calculator.CreateIncrementalHasher();
  hasher->Append(Bytes(text));
  EXPECT_EQ(hasher->FinalizeHexAndReset(), expected);
  for (std::size_t i = 0; i < text.size(); ++i) hasher->Append(Bytes(text).subspan(i, 1));
  EXPECT_EQ(hasher->FinalizeHexAndReset(), expected);
  hasher->Append({});
  hasher->Append(Bytes(text));
  EXPECT_EQ(hasher->FinalizeHexAndReset(), expected);
}

TEST(Blake3HashCalculatorTest, DisposedHasherRefusesUseAndDisposesTwiceQuietly) {
  const auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Dispose();
  hasher->Dispose();
  EXPECT_THROW(hasher->Append(Bytes("x")), ObjectDisposedError);
  try {
    hasher->FinalizeHexAndReset();
    FAIL() << "a disposed hasher finalised";
  } catch (const ObjectDisposedError& error) {
    EXPECT_NE(std::string(error.what()).find("Blake3IncrementalHasher"), std::string::npos);
  }
}

TEST(Blake3HashCalculatorTest, CancellationStopsWholeStreamHashing) {
  std::stop_source source;
  source.request_stop();
  const std::string text = "abc";
  MemoryReadStream stream(Bytes(text));
  EXPECT_THROW(Blake3HashCalculator().ComputeHash(stream, source.get_token()),
               OperationCanceledError);
}

TEST(Blake3HashCalculatorTest, MissingFileIsFileNotFound) {
  TempDir dir;
  EXPECT_THROW(FileReadStream((dir / "absent").string()), FileNotFoundError);
}

}  // namespace
}  // namespace kovra
