#!/usr/bin/env python3
"""Independent checks of the repair data kovra writes, from the files alone.

usage: repair_oracle.py parity WORKSPACE
  Reads .kovra/store/repair/repair.db with sqlite3. For every RepairGroup: each shard file at
  shards/<h[0:2]>/<h[2:4]>/<h>.kshard must exist, be shard_size bytes long (and as long as its
  row says), and hash with the b3sum program to its own name; shard 0 must equal the XOR of the
  group's members, each member being its chunk file exactly as stored (checked against the
  member's compressed length), padded with zero bytes to shard_size; virtual-zero members count
  as zeros. Prints JSON: groups, shards, shard_files (files under shards/), errors (a list).

usage: repair_oracle.py source WORKSPACE SNAPSHOT_ID
  Walks the snapshot's trees in manifest.db (through ktree_decode), collects the distinct chunk
  ids of its files with their raw lengths, and computes the repair source fingerprint with b3sum:
  "kovra-repair-source-fingerprint-v1", "space=<space>", "source_snapshot_id=<id>",
  "source_chunk_count=<n>", then "<chunk id> <length>" per chunk in ascending order, each line
  ended by "\\n". Prints JSON: space, chunks ({id: length}), fingerprint (upper case).

usage: repair_oracle.py dump WORKSPACE
  Prints every row of the repair tables (ordered) and every file under store/repair/shards with
  its size: equal dumps mean equal repair data."""
import json
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ktree_decode  # noqa: E402

TABLES = ["RepairSet", "RepairGroup", "RepairGroupMember", "RepairShard", "RepairSetGroup",
          "RepairSetChunk", "RepairRunLog"]


def b3(data):
    return subprocess.run(["b3sum", "--no-names"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip().upper()


def repair_db(workspace):
    path = os.path.join(workspace, ".kovra", "store", "repair", "repair.db")
    return sqlite3.connect("file:" + path + "?mode=ro", uri=True)


def shard_files(workspace):
    root = os.path.join(workspace, ".kovra", "store", "repair", "shards")
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = os.path.getsize(path)
    return found


def parity(workspace):
    db = repair_db(workspace)
    store = os.path.join(workspace, ".kovra", "store")
    errors, shards = [], 0
    groups = db.execute("SELECT id, shard_size FROM RepairGroup ORDER BY id").fetchall()
    for group_id, shard_size in groups:
        xor = bytearray(shard_size)
        for chunk, compressed, virtual in db.execute(
                "SELECT chunk_hash, compressed_length, is_virtual_zero FROM RepairGroupMember "
                "WHERE group_id = ? ORDER BY member_index", (group_id,)):
            if virtual or not chunk:
                continue
            cid = bytes(chunk).hex().upper()
            with open(os.path.join(store, "cas", cid[:2], cid[2:4], cid + ".zst"), "rb") as f:
                data = f.read()
            if len(data) != compressed or len(data) > shard_size:
                errors.append(f"group {group_id}: member {cid} is {len(data)} bytes")
            for i, byte in enumerate(data[:shard_size]):
                xor[i] ^= byte
        for index, shard_hash, length in db.execute(
                "SELECT shard_index, shard_hash, shard_length FROM RepairShard WHERE group_id = ? "
                "ORDER BY shard_index", (group_id,)):
            shards += 1
            h = bytes(shard_hash).hex().upper()
            path = os.path.join(store, "repair", "shards", h[:2], h[2:4], h + ".kshard")
            if not os.path.isfile(path):
                errors.append(f"group {group_id}: shard file {h} missing")
                continue
            with open(path, "rb") as f:
                data = f.read()
            if len(data) != shard_size or len(data) != length:
                errors.append(f"group {group_id}: shard {h} is {len(data)} bytes")
            if b3(data) != h:
                errors.append(f"group {group_id}: shard {h} does not hash to its name")
            if index == 0 and data != bytes(xor):
                errors.append(f"group {group_id}: shard {h} is not the XOR of its members")
    print(json.dumps({"groups": len(groups), "shards": shards,
                      "shard_files": len(shard_files(workspace)), "errors": errors}))


def source(workspace, snapshot_id):
    store = os.path.join(workspace, ".kovra", "store")
    db = sqlite3.connect("file:" + os.path.join(store, "manifests", "manifest.db") + "?mode=ro",
                         uri=True)
    space, root = db.execute("SELECT space, root_tree_hash FROM snapshots WHERE snapshot_id = ?",
                             (snapshot_id,)).fetchone()

    def payload(tree_hash):
        (data,) = db.execute("SELECT payload FROM trees WHERE tree_hash = ?",
                             (tree_hash,)).fetchone()
        if data:
            return bytes(data)
        path = os.path.join(store, "trees", tree_hash[:2], tree_hash[2:4],
                            tree_hash + ".ktree.zst")
        with open(path, "rb") as f:
            return ktree_decode.read_tree_file(f.read())[2]

    contents, pending = set(), [root]
    while pending:
        for entry in ktree_decode.decode_payload(payload(pending.pop())):
            if entry["kind"] == 1 and entry["a"]:
                contents.add(entry["a"])
            elif entry["kind"] == 2:
                pending.append(entry["a"])
    chunks = {}
    for content in contents:
        for chunk_id, length in db.execute(
                "SELECT chunk_id, chunk_len FROM content_chunks WHERE content_hash = ?",
                (content,)):
            chunks[chunk_id] = length
    text = ("kovra-repair-source-fingerprint-v1\n" + f"space={space}\n" +
            f"source_snapshot_id={snapshot_id}\n" + f"source_chunk_count={len(chunks)}\n" +
            "".join(f"{cid} {chunks[cid]}\n" for cid in sorted(chunks)))
    print(json.dumps({"space": space, "chunks": chunks, "fingerprint": b3(text.encode())}))


def dump(workspace):
    db = repair_db(workspace)
    for table in TABLES:
        for row in db.execute(f"SELECT * FROM {table} ORDER BY 1, 2"):
            print(table, [bytes(v).hex() if isinstance(v, bytes) else v for v in row])
    for name, size in sorted(shard_files(workspace).items()):
        print("file", name, size)


if __name__ == "__main__":
    command, workspace = sys.argv[1], sys.argv[2]
    if command == "parity":
        parity(workspace)
    elif command == "source":
        source(workspace, sys.argv[3])
    else:
        dump(workspace)
