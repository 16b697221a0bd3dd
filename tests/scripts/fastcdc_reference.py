#!/usr/bin/env python3
"""Independent reference of the content-defined chunker: Gear hash h = 2h + gear[b] mod 2^32 over
every byte, gear table from xorshift32 seeded with 0x12345678, mask 2^(max(floor(log2 avg) - 1,
1)) - 1; a byte ends a chunk when length >= min and h & mask == 0, or length >= max.

usage: fastcdc_reference.py FILE MIN AVG MAX
Prints one line per chunk: offset and length."""
import sys


def gear_table():
    x, table = 0x12345678, []
    for _ in range(256):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        table.append(x)
    return table


def mask_for(avg):
    k = avg.bit_length() - 1
    return (1 << max(k - 1, 1)) - 1


def chunks(data, lo, avg, hi):
    gear, mask = gear_table(), mask_for(avg)
    start, h, n = 0, 0, 0
    for i, b in enumerate(data):
        h = ((h << 1) + gear[b]) & 0xFFFFFFFF
        n += 1
        if (n >= lo and h & mask == 0) or n >= hi:
            yield start, n
            start, h, n = i + 1, 0, 0
    if n:
        yield start, n


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    lo, avg, hi = (int(v) for v in sys.argv[2:5])
    out = [f"{offset} {length}" for offset, length in chunks(data, lo, avg, hi)]
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
