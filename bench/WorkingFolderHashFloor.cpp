// The least work a comparison of a snapshot with the working folder must do: open every file of
// the working folder, look at it, read it and hash it with BLAKE3, on N threads.
//   WorkingFolderHashFloor ROOT [THREADS]
// First, untimed, kovra's own walk lists ROOT under its ignore rules ("kovraignore.json") and
// keeps the files it yields. Then the timed part: each thread takes the next 64 files in walk
// order and, per file, opens it (O_NOFOLLOW), fstats it, reads it through a 1 MiB buffer (one
// read for a file shorter than that) and hashes it with the project's BLAKE3, then closes it:
// four system calls per file. THREADS defaults to the processor count. The last line is
// "seconds S user U system Y files F bytes B threads T" for the timed part alone, so that a
// benchmark can set a whole kovra run beside it.
#include <blake3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/common/ByteBuffer.h"
#include "core/common/KovraConfig.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/WorkingFolderFileSource.h"

namespace {

constexpr std::size_t kReadBytes = 1u << 20;
constexpr std::size_t kFilesPerTake = 64;

double CpuSeconds(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

// Hashes files[i] for the indexes it takes from `next`; the bytes read, or -1 on a failure.
long long HashFiles(const std::vector<std::string>& files, std::atomic<std::size_t>& next) {
  // Cache-aligned, as kovra's own buffers: the kernel's copy into a misaligned one is slow.
  kovra::ByteBuffer buffer(kReadBytes);
  long long bytes = 0;
  while (true) {
    const std::size_t first = next.fetch_add(kFilesPerTake);
    if (first >= files.size()) return bytes;
    const std::size_t last = std::min(files.size(), first + kFilesPerTake);
    for (std::size_t i = first; i < last; ++i) {
      const int fd = ::open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat info {};
      if (fd < 0 || ::fstat(fd, &info) != 0) {
        fmt::print(stderr, "Cannot open the file '{}'.\n", files[i]);
        return -1;
      }
      blake3_hasher hasher;
      blake3_hasher_init(&hasher);
      long long read = 0;
      while (true) {
        const ssize_t got = ::read(fd, buffer.data(), kReadBytes);
        if (got < 0) {
          fmt::print(stderr, "Cannot read the file '{}'.\n", files[i]);
          return -1;
        }
        if (got == 0) break;
        blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(got));
        read += got;
        // A short read at the length seen by fstat is the end: no second call to learn it.
        if (static_cast<std::size_t>(got) < kReadBytes && read >= info.st_size) break;
      }
      std::uint8_t digest[BLAKE3_OUT_LEN];
      blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
      ::close(fd);
      bytes += read;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: WorkingFolderHashFloor ROOT [THREADS]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int threads = argc == 3 ? std::atoi(argv[2]) : kovra::KovraConfig::AvailableProcessorCount();
  if (threads < 1) {
    fmt::print(stderr, "THREADS must be a positive number.\n");
    return 2;
  }

  std::vector<std::string> files;
  const auto walkStarted = std::chrono::steady_clock::now();
  {
    const kovra::WorkingFolderFileSource source(root, kovra::KovraIgnoreConfig::Load(root), false, true,
                                                kovra::WorkingFolderFileSource::FileLooks::Reader);
    const auto walk = source.EnumerateEntries({});
    kovra::WorkingFolderEntry entry;
    while (walk->Next(entry)) {
      if (entry.Kind == kovra::WorkingFolderEntryKind::RegularFile ||
          entry.Kind == kovra::WorkingFolderEntryKind::Hardlink) {
        files.push_back(entry.PhysicalPath);
      }
    }
  }

  const double walkSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStarted).count();
  fmt::print(stderr, "kovra's walk (untimed): {:.3f} s\n", walkSeconds);

  rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  const auto started = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::vector<long long> bytes(static_cast<std::size_t>(threads), 0);
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] { bytes[static_cast<std::size_t>(t)] = HashFiles(files, next); });
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rusage after {};
  ::getrusage(RUSAGE_SELF, &after);

  long long total = 0;
  for (const long long b : bytes) {
    if (b < 0) return 1;
    total += b;
  }
  fmt::print("seconds {:.3f} user {:.3f} system {:.3f} files {} bytes {} threads {}\n", seconds,
             CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime),
             CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime), files.size(), total,
             threads);
  return 0;
}
