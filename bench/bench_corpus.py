#!/usr/bin/env python3
# Writes the benchmarks' deterministic corpora.
#   python3 bench_corpus.py DIR SMALL_FILES LARGE_FILES   binary files (save and extract benchmarks)
#   python3 bench_corpus.py --text DIR FILES              small text files, 500 to a folder
import os, random, sys

def binary_corpus(root, small, large):
    rng = random.Random(20261216)
    written = []
    def content(size):
        if written and rng.random() < 0.2:
            return rng.choice(written)
        data = rng.randbytes(size)
        if len(written) < 64:
            written.append(data)
        elif rng.random() < 0.05:
            written[rng.randrange(len(written))] = data
        return data
    for i in range(small):
        folder = os.path.join(root, f"s{i // 400:03d}", f"d{i // 20:05d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i:06d}.bin"), "wb") as f:
            f.write(content(rng.randint(1024, 65536)))
    large_written = []
    for i in range(large):
        folder = os.path.join(root, "large", f"g{i // 20:02d}")
        os.makedirs(folder, exist_ok=True)
        if large_written and rng.random() < 0.2:
            data = rng.choice(large_written)
        else:
            data = rng.randbytes(rng.randint(1 << 20, 16 << 20))
            if len(large_written) < 4:
                large_written.append(data)
        with open(os.path.join(folder, f"l{i:04d}.bin"), "wb") as f:
            f.write(data)

def text_corpus(root, files):
    # Source-like files of 1-4 KB: every file distinct, so a first save stores one chunk per file.
    rng = random.Random(20261217)
    words = [f"w{n:04x}" for n in range(4096)]
    for i in range(files):
        folder = os.path.join(root, f"t{i // 50000:02d}", f"d{i // 500:04d}")
        if i % 500 == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.randint(1024, 4096)
        lines, length = [f"// file {i}\n"], 0
        while length < size:
            line = " ".join(rng.choices(words, k=rng.randint(4, 12))) + ";\n"
            lines.append(line)
            length += len(line)
        with open(os.path.join(folder, f"f{i:06d}.txt"), "w") as f:
            f.write("".join(lines))

if sys.argv[1] == "--text":
    text_corpus(sys.argv[2], int(sys.argv[3]))
else:
    binary_corpus(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
