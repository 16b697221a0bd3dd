#!/usr/bin/env python3
"""Adds to the repository in the current folder a snapshot whose root is a tree of shared
subtrees: depth K of folders "a" and "b", each level the same tree, 2^(K+1) files in all.
usage: craft_shared_subtree_snapshot.py K"""
import sqlite3, struct, subprocess, sys, os, uuid, datetime

K = int(sys.argv[1])
db = sqlite3.connect(".kovra/store/manifests/manifest.db")
row = db.execute("select * from snapshots order by seq desc limit 1").fetchone()
cols = [d[0] for d in db.execute("select * from snapshots limit 0").description]
base = dict(zip(cols, row))
chash, size = db.execute("select content_hash, bytes from contents order by bytes desc limit 1").fetchone()

def varint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])

def text(s):
    s = s.encode()
    return varint(len(s)) + s

def b3(data):
    return subprocess.run(["b3sum", "--no-names"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout.decode().split()[0].upper()

ticks = 638000000000000000
payload = b"KTREE" + bytes([1]) + varint(2)
for name in ("a", "b"):
    payload += bytes([1]) + text(name) + text(chash) + struct.pack("<qq", size, ticks)
h = b3(payload)
trees = [(h, payload)]
for level in range(K):
    payload = b"KTREE" + bytes([1]) + varint(2)
    for name in ("a", "b"):
        payload += bytes([2]) + text(name) + text(h)
    h = b3(payload)
    trees.append((h, payload))
seq = base["seq"] + 1
for th, p in trees:
    db.execute("insert or ignore into trees(tree_hash, entry_count, payload, first_seen_seq) values (?,?,?,?)", (th, 2, p, seq))
files = 2 ** (K + 1)
dirs = 2 ** (K + 1) - 2
now = datetime.datetime.utcnow()
sid = now.strftime("%Y%m%dT%H%M%S") + "%03dZ_" % (now.microsecond // 1000 + 1) + str(uuid.uuid4())
base.update(seq=seq, snapshot_id=sid, snapshot_root_rel=".kovra/snapshots/%s/%s" % (base["space"], sid),
            created_utc_ticks=base["created_utc_ticks"] + 10000, root_tree_hash=h, file_count=files,
            dir_count=dirs, symlink_count=0, total_bytes=files * size,
            new_file_content_hash=None, new_file_content_count=0, new_file_content_bytes=0)
db.execute("insert into snapshots(%s) values (%s)" % (",".join(cols), ",".join("?" * len(cols))),
           [base[c] for c in cols])
db.commit()
os.makedirs(".kovra/snapshots/%s/%s" % (base["space"], sid))
open(".kovra/snapshots/%s/%s/note.md" % (base["space"], sid), "wb").write(b"\xef\xbb\xbf")
print(sid, h, files)
