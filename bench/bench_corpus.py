#!/usr/bin/env python3
# Writes the benchmarks' deterministic corpus: python3 bench_corpus.py DIR SMALL_FILES LARGE_FILES
import os, random, sys
root, small, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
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
