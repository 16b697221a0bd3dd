#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The fan-out folders of a chunk store (ChunkFileLayout) that the store made itself while it
// lives, named by the id of a chunk file they hold. A folder the store made held nothing of its
// own: only the chunk files the store named since can stand in it, and a folder the store has not
// made in a first-level folder it made is missing. The store's lock keeps every other writer out
// while it lives. Only ids of uppercase hexadecimal text, as the store's hash writes them, name
// folders here; of any other id no folder is known as made, which only costs a look.
// Thread-safe: any number of threads note and ask at once.
class MadeChunkFolders {
 public:
  // Notes which of the folders in `made` (the full paths of folders just made on the way to
  // `folderPath`, the second-level folder of `id`'s chunk file) are `id`'s two fan-out folders.
  void Note(std::string_view id, const std::string& folderPath,
            const std::vector<std::string>& made) noexcept;
  // Whether the store made the second-level folder of `id`.
  bool MadeSecond(std::string_view id) const noexcept;
  // Whether the store made the first-level folder of `id` and not (yet) its second-level one.
  bool MadeFirstOnly(std::string_view id) const noexcept;

 private:
  // The bit of the id's first `digits` characters; none when they are not uppercase hexadecimal.
  static std::optional<std::uint32_t> IndexOf(std::string_view id, std::size_t digits) noexcept;
  template <std::size_t Words>
  static bool Test(const std::array<std::atomic<std::uint64_t>, Words>& bits,
                   std::optional<std::uint32_t> index) noexcept;

  std::array<std::atomic<std::uint64_t>, 256 / 64> first_{};
  std::array<std::atomic<std::uint64_t>, 65536 / 64> second_{};
};

}  // namespace kovra
