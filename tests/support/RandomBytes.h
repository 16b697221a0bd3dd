#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kovra::test {

// `size` bytes that do not compress, the same for the same seed (std::mt19937, low byte of each
// draw), as the content of a file.
std::string RandomBytes(std::size_t size, unsigned seed);

// `size` bytes that do not compress, the same for the same seed (std::mt19937_64, high byte of
// each draw), as a chunk's buffer.
std::vector<std::uint8_t> RandomByteVector(std::size_t size, unsigned seed);

}  // namespace kovra::test
