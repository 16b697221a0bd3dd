#!/usr/bin/env python3
"""Independent prediction of what a garbage collection must leave in a repository.

usage: gc_reachability.py WORKSPACE
Reads .kovra/store/manifests/manifest.db with sqlite3, walks the trees of every complete
snapshot (payloads from the database, or from the tree files through ktree_decode), resolves the
file contents to their chunk ids, and prints JSON:
  reachable_chunks / reachable_trees: ids every complete snapshot needs;
  expected_chunk_files / expected_tree_files: the chunk and tree file names (without their
  endings) that must remain after a collection: the files present now that are reachable;
  expected_tree_rows: the trees rows that must remain;
  missing_chunks: reachable chunk ids without a chunk file (must be empty)."""
import json
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ktree_decode  # noqa: E402


def main():
    workspace = sys.argv[1]
    store = os.path.join(workspace, ".kovra", "store")
    db = sqlite3.connect("file:" + os.path.join(store, "manifests", "manifest.db") + "?mode=ro",
                         uri=True)
    trees_root = os.path.join(store, "trees")
    cas_root = os.path.join(store, "cas")

    def payload(tree_hash):
        row = db.execute("SELECT payload FROM trees WHERE tree_hash = ?", (tree_hash,)).fetchone()
        if row is None:
            raise SystemExit("missing tree row " + tree_hash)
        if row[0]:
            return bytes(row[0])
        path = os.path.join(trees_root, tree_hash[:2], tree_hash[2:4], tree_hash + ".ktree.zst")
        with open(path, "rb") as f:
            return ktree_decode.read_tree_file(f.read())[2]

    trees, contents = set(), set()
    roots = [r[0] for r in db.execute(
        "SELECT root_tree_hash FROM snapshots WHERE status = 1 AND root_tree_hash IS NOT NULL "
        "AND length(root_tree_hash) > 0")]
    pending = list(roots)
    while pending:
        h = pending.pop()
        if h in trees:
            continue
        trees.add(h)
        for entry in ktree_decode.decode_payload(payload(h)):
            if entry["kind"] == 1 and entry["a"]:
                contents.add(entry["a"])
            elif entry["kind"] == 2:
                pending.append(entry["a"])

    chunks = set()
    for content in contents:
        for (chunk_id,) in db.execute(
                "SELECT chunk_id FROM content_chunks WHERE content_hash = ?", (content,)):
            chunks.add(chunk_id)

    chunk_files, tree_files = set(), set()
    for folder, _, names in os.walk(cas_root):
        for name in names:
            if name.endswith(".zst") and len(name) > 4:
                chunk_files.add(name[:-4])
    for folder, _, names in os.walk(trees_root):
        for name in names:
            if name.endswith(".ktree.zst"):
                tree_files.add(name[:-len(".ktree.zst")])

    tree_rows = {r[0] for r in db.execute("SELECT tree_hash FROM trees")}
    print(json.dumps({
        "reachable_chunks": sorted(chunks),
        "reachable_trees": sorted(trees),
        "expected_chunk_files": sorted(chunk_files & chunks),
        "expected_tree_files": sorted(tree_files & trees),
        "expected_tree_rows": sorted(tree_rows & trees),
        "missing_chunks": sorted(chunks - chunk_files),
    }))


if __name__ == "__main__":
    main()
