#!/usr/bin/env python3
"""Independent reader of a tree file: a single zstd frame or the KTREECH1 container of zstd
blocks, holding a KTREE version 1 payload. Decompression is done by the zstd program.

usage: ktree_decode.py TREE_FILE PAYLOAD_OUT
Writes the raw payload to PAYLOAD_OUT and prints JSON: the form, the raw block lengths and the
decoded entries."""
import json
import struct
import subprocess
import sys


def unzstd(data):
    return subprocess.run(["zstd", "-dc", "-q"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def read_tree_file(data):
    if data[:8] != b"KTREECH1":
        return "frame", [], unzstd(data)
    if data[8] != 1:
        raise ValueError("container version")
    (block_size,) = struct.unpack_from("<I", data, 9)
    at, blocks, payload = 13, [], b""
    while at < len(data):
        raw_len, comp_len = struct.unpack_from("<II", data, at)
        at += 8
        raw = unzstd(data[at:at + comp_len])
        at += comp_len
        if len(raw) != raw_len or raw_len > block_size:
            raise ValueError("block length")
        blocks.append(raw_len)
        payload += raw
    return "container", blocks, payload


def varint(buf, at):
    value, shift = 0, 0
    for _ in range(5):
        byte = buf[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at
    raise ValueError("varint")


def text(buf, at):
    n, at = varint(buf, at)
    if at + n > len(buf):
        raise ValueError("text")
    return buf[at:at + n].decode("utf-8", "replace"), at + n


def decode_payload(buf):
    if buf[:5] != b"KTREE" or buf[5] != 1:
        raise ValueError("magic")
    count, at = varint(buf, 6)
    entries = []
    for _ in range(count):
        kind = buf[at]
        at += 1
        name, at = text(buf, at)
        a, at = text(buf, at)
        entry = {"kind": kind, "name": name, "a": a}
        if kind == 1:
            entry["i1"], entry["i2"] = struct.unpack_from("<qq", buf, at)
            at += 16
        elif kind == 3:
            entry["b"], at = text(buf, at)
        elif kind != 2:
            raise ValueError("kind")
        entries.append(entry)
    return entries


def main():
    with open(sys.argv[1], "rb") as f:
        form, blocks, payload = read_tree_file(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(payload)
    print(json.dumps({"form": form, "blocks": blocks, "entries": decode_payload(payload)}))


if __name__ == "__main__":
    main()
