#!/usr/bin/env python3
"""Independent reader of one snapshot's file contents, for checking verify and validate: walks the
snapshot's trees (payloads in manifest.db or tree files), and for every file rebuilds the content
from its chunk files with the zstd program and hashes it with b3sum.

usage: snapshot_content_oracle.py WORKSPACE SEQ
Prints JSON: "files", "dirs", "symlinks", "bytes" of the walk; "chunk_refs", the chunk ids passed
on for presence checks (each distinct content's distinct ids, all contents in one batch, as
holds below 512 distinct contents); and "results", path -> "ok", "mismatch", "missing_chunk" or
"bad_rows"."""
import json
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ktree_decode import decode_payload, read_tree_file  # noqa: E402


def b3(data):
    out = subprocess.run(["b3sum", "--no-names"], input=data, stdout=subprocess.PIPE, check=True)
    return out.stdout.decode().strip().upper()


def main():
    workspace, seq = sys.argv[1], int(sys.argv[2])
    store = os.path.join(workspace, ".kovra", "store")
    db = sqlite3.connect("file:" + os.path.join(store, "manifests", "manifest.db") + "?mode=ro",
                         uri=True)

    def payload_of(tree_hash):
        row = db.execute("SELECT payload FROM trees WHERE tree_hash=?", (tree_hash,)).fetchone()
        if row is not None and len(row[0]) > 0:
            return row[0]
        path = os.path.join(store, "trees", tree_hash[:2], tree_hash[2:4], tree_hash + ".ktree.zst")
        with open(path, "rb") as f:
            return read_tree_file(f.read())[2]

    (root,) = db.execute("SELECT root_tree_hash FROM snapshots WHERE seq=?", (seq,)).fetchone()
    totals = {"files": 0, "dirs": 0, "symlinks": 0, "bytes": 0}
    files = []
    stack = [("", root)]
    while stack:
        prefix, tree_hash = stack.pop()
        for entry in decode_payload(payload_of(tree_hash)):
            path = prefix + entry["name"]
            if entry["kind"] == 1:
                totals["files"] += 1
                totals["bytes"] += entry["i1"]
                files.append((path, entry["a"], entry["i1"]))
            elif entry["kind"] == 2:
                totals["dirs"] += 1
                stack.append((path + "/", entry["a"]))
            else:
                totals["symlinks"] += 1

    results = {}
    refs = {}
    for path, content_hash, size in files:
        rows = db.execute("SELECT ord, chunk_id, chunk_len FROM content_chunks "
                          "WHERE content_hash=? ORDER BY ord", (content_hash,)).fetchall()
        refs[content_hash] = len({chunk_id for _, chunk_id, _ in rows})
        if size == 0:
            results[path] = "ok" if b3(b"") == content_hash.upper() else "mismatch"
            continue
        if [r[0] for r in rows] != list(range(len(rows))) or sum(r[2] for r in rows) != size:
            results[path] = "bad_rows"
            continue
        data = b""
        for _, chunk_id, _ in rows:
            chunk = os.path.join(store, "cas", chunk_id[:2], chunk_id[2:4], chunk_id + ".zst")
            if not os.path.exists(chunk):
                data = None
                break
            data += subprocess.run(["zstd", "-dc", "-q", chunk], stdout=subprocess.PIPE,
                                   check=True).stdout
        if data is None:
            results[path] = "missing_chunk"
        else:
            results[path] = "ok" if b3(data) == content_hash.upper() else "mismatch"
    print(json.dumps(dict(totals, chunk_refs=sum(refs.values()), results=results)))


if __name__ == "__main__":
    main()
