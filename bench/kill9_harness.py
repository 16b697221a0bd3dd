#!/usr/bin/env python3
"""Kills mutating kovra commands with SIGKILL and checks what every kill leaves.

    python3 bench/kill9_harness.py [--kovra PATH] [--trials N] [--workers K] [--seed S]
                                   [--work DIR] [--keep-findings DIR] [--commands A,B,...]

Each worker keeps one workspace with a small, changing working folder and runs trials one after
another. A trial changes the working folder a little (as a user would between commands), picks a
mutating command and kills it in one of three ways: after a random delay, right before one of the
program's own durable steps (KOVRA_TEST_CRASH_AT_STEP: renames and flushes through DurableFiles
and ConfinedStore, stash moves, repair.db commits), or right before its N-th fsync, fdatasync or
syncfs of any kind, SQLite's own included (strace fault injection, when strace may trace here).
A run that ends before the kill arrives counts as a trial that was not killed. Before about a fifth
of the trials (--plant) a crafted restore journal is planted in the repository, as in a workspace
handed over by someone else: an older journal's record that would remove or replace a user file,
with or without a stash entry, a journal of the current format naming a file the folder holds, or
a FIFO in a journal's place. No command may apply it.

After each trial, as a user would go on:
  0. the user edits the working folder before any other command: writes new text into a file
     the folder held, into a path the restored snapshot holds and the folder did not, and into
     a new folder,
  1. `history list --all-spaces` (the first command under the lock: it undoes a killed restore),
  2. the working-folder check: every edit of step 0 is there as the user wrote it, and every
     other entry the folder held before the trial is still there as it was, or, after a restore,
     as the restored snapshot has it (never half of one entry, never a file left in the stash,
     never a `.kovra-*.tmp` of a cut-off write); a killed extract's output is absent, empty,
     marked incomplete or complete, never a folder that passes for complete with a cut file, and
     the next extract into the same parent leaves no staging folder of the killed one behind;
     no note edit's temporary file is left,
  3. for every complete snapshot: verify, validate, and an extract compared with what the
     snapshot must hold (the working folder when it was saved, the base overlaid with the scope,
     the union of a fuse's two sides),
  4. a save and a gc, which must both succeed,
  5. every snapshot folder has a complete row and every complete row its folder (after the gc).

Findings are counted as losses (a snapshot that vanished without a delete that could remove it,
or whose content changed), half-made snapshots (a complete row that fails verify, validate or
extract, or a folder without a complete row), wedged repositories (the save or gc after a trial
fails), working files left missing, user edits lost and extract outputs holding a cut file;
anything else unexpected (a crash report, an exit code of
99, a leftover) is listed as other. A worker whose trial had a finding copies its workspace to
--keep-findings (when given) and starts over with a fresh one, so one fault counts once.

The harness uses only the Python standard library and the `kovra` program it is given; it takes
a few seconds per trial with a Release build.
"""

import argparse
import hashlib
import json
import multiprocessing
import os
import random
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

SPACE = "main"
SIDE_SPACE = "side"
EMPTY_SPACES = ["e1", "e2", "e3"]
MAX_SNAPSHOTS = 5
FINDING_KINDS = ("loss", "half-made", "wedged", "missing", "edit-lost", "cut", "other")
EXTRACT_MARKER = ".kovra-extract-incomplete"

COMMANDS = [
    "first-save", "save", "save-full", "save-scoped", "autosave", "restore", "restore-path",
    "extract", "extract-path", "fuse",
    "delete", "delete-keep", "gc", "gc-vacuum", "note-append", "note-overwrite", "note-clear",
    "autonote", "space-create", "space-use", "space-rename", "space-delete", "config-set",
    "config-init", "repair-prepare", "repair-run", "repair-prune", "repair-clear",
]


# ----------------------------------------------------------------------------- file trees

def describe(root, skip=(".kovra",)):
    """Path -> ("dir",) | ("file", sha256) | ("link", target) | ("other",), never following links."""
    tree = {}

    def walk(folder, prefix):
        try:
            names = sorted(os.listdir(folder))
        except FileNotFoundError:
            return
        for name in names:
            if not prefix and name in skip:
                continue
            path = os.path.join(folder, name)
            rel = prefix + name
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                tree[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(mode):
                tree[rel] = ("dir",)
                walk(path, rel + "/")
            elif stat.S_ISREG(mode):
                with open(path, "rb") as f:
                    tree[rel] = ("file", hashlib.sha256(f.read()).hexdigest())
            else:
                tree[rel] = ("other",)

    walk(root, "")
    return tree


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def ancestors(path):
    parts = path.split("/")
    return ["/".join(parts[:i]) for i in range(1, len(parts))]


def overlay(before, snapshot, selected=None):
    """The working folder after a restore of `snapshot` (or of the paths under `selected`) over
    `before`, or None when the restore must refuse (a real folder where it puts a file or link)."""
    result = dict(before)
    entries = sorted(p for p in snapshot if selected is None or any(under(p, s) for s in selected))
    needed = set(entries)
    for p in entries:
        needed.update(ancestors(p))
    for p in sorted(needed):
        kind = snapshot.get(p, ("dir",))
        if kind[0] == "dir":
            if p in result and result[p][0] != "dir":
                result[p] = ("dir",)
            result.setdefault(p, ("dir",))
        else:
            if p in result and result[p][0] == "dir":
                return None
            result[p] = kind
    return result


def fuse_tree(left, right):
    merged = dict(left)
    for p, kind in right.items():
        if p in left:
            continue
        if any(a in left and left[a][0] != "dir" for a in ancestors(p)):
            continue
        merged[p] = kind
    return merged


def scoped_tree(base, working, folder):
    tree = {p: k for p, k in base.items() if not under(p, folder)}
    tree.update({p: k for p, k in working.items() if under(p, folder)})
    for a in ancestors(folder):
        tree.setdefault(a, ("dir",))
    return tree


# ----------------------------------------------------------------------------- one workspace

class Worker:
    def __init__(self, index, args):
        self.index = index
        self.args = args
        self.kovra = args.kovra
        self.rng = random.Random(args.seed * 1000 + index)
        self.base = os.path.join(args.work, f"worker{index}")
        self.strace = shutil.which("strace") is not None and args.strace
        self.stats = {"trials": 0, "killed": 0, "not_killed": 0, "planted": 0, "by_command": {},
                      "by_mode": {}}
        self.findings = []
        self.durations = {}
        self.bounds = {}
        self.generation = 0
        self.planted = 0
        self.fresh_workspace()

    # -- plumbing

    def run(self, args, timeout=600):
        result = subprocess.run([self.kovra] + args, cwd=self.w, capture_output=True, text=True,
                                env=self.env(None), timeout=timeout)
        if result.returncode == 99 or "Fatal error" in result.stderr:
            self.finding("other", f"crash report from kovra {' '.join(args)}", result)
        return result

    def env(self, extra):
        env = dict(os.environ)
        env.pop("KOVRA_TEST_CRASH_AT_STEP", None)
        if extra:
            env.update(extra)
        return env

    def finding(self, kind, text, result=None):
        detail = ""
        if result is not None:
            # Progress lines say nothing: the error and result lines do.
            lines = [line for line in (result.stderr + result.stdout).splitlines()
                     if line.strip() and "..." not in line]
            detail = f" (exit {result.returncode}): " + " | ".join(lines[-8:])
        entry = {"kind": kind, "text": text + detail, "trial": self.stats["trials"],
                 "command": getattr(self, "current", None)}
        self.findings.append(entry)
        print(f"[worker {self.index}] finding {kind}: {entry['text']}", file=sys.stderr, flush=True)

    def fresh_workspace(self, first_save=True):
        self.generation += 1
        self.w = os.path.join(self.base, f"w{self.generation}")
        shutil.rmtree(self.w, ignore_errors=True)
        os.makedirs(self.w)
        self.out = os.path.join(self.base, "out")
        r = self.run(["init"])
        assert r.returncode == 0, r.stderr
        self.counter = 0
        for i in range(40):
            self.write_file(f"src/m{i % 5}/f{i}.txt", self.rng.randint(100, 60000))
        for i in range(3):
            self.write_file(f"data/big{i}.bin", self.rng.randint(200_000, 1_500_000))
        # One large file that does not compress, so that an extract or restore killed after a
        # delay is often caught in the middle of writing it.
        large = os.path.join(self.w, "data/large.bin")
        with open(large, "wb") as f:
            f.write(self.rng.randbytes(24 << 20))
        os.symlink("src/m0/f0.txt", os.path.join(self.w, "link-to-f0"))
        self.snapshots = {}   # id -> {"space", "tree"}
        self.notes = {}
        self.run(["space", "create", SIDE_SPACE])
        if first_save:
            r = self.run(["save", "--space", SPACE, "-m", "first"])
            assert r.returncode == 0, r.stderr
            self.learn_new_snapshots({"kind": "save", "tree": describe(self.w)})

    def write_file(self, rel, size):
        path = os.path.join(self.w, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.counter += 1
        seed = f"{self.counter}-{rel}".encode()
        block = hashlib.sha256(seed).digest() * 64
        data = (block * (size // len(block) + 1))[:size]
        with open(path, "wb") as f:
            f.write(data)

    def change_working_folder(self):
        files = [p for p, k in describe(self.w).items()
                 if k[0] == "file" and p.startswith(("src/", "data/"))]
        for _ in range(self.rng.randint(1, 4)):
            roll = self.rng.random()
            if roll < 0.45 and files:
                self.write_file(self.rng.choice(files), self.rng.randint(50, 80000))
            elif roll < 0.75:
                self.write_file(f"src/m{self.rng.randint(0, 6)}/n{self.counter}.txt",
                                self.rng.randint(10, 30000))
            elif roll < 0.9 and len(files) > 10:
                victim = self.rng.choice(files)
                os.remove(os.path.join(self.w, victim))
                files.remove(victim)
            elif files:
                # A file where a folder was, or the other way round.
                victim = self.rng.choice(files)
                os.remove(os.path.join(self.w, victim))
                self.write_file(victim + "/inside.txt", 500)
                files.remove(victim)

    # -- repository state

    def db_rows(self):
        db = os.path.join(self.w, ".kovra/store/manifests/manifest.db")
        if not os.path.exists(db):
            return {}
        con = sqlite3.connect(f"file:{db}?mode=rw", uri=True, timeout=10)
        try:
            if not con.execute("select 1 from sqlite_master where name='snapshots'").fetchone():
                return {}
            return {sid: space for sid, space in
                    con.execute("select snapshot_id, space from snapshots where status=1")}
        finally:
            con.close()

    def folders(self):
        root = os.path.join(self.w, ".kovra/snapshots")
        found = {}
        for space in os.listdir(root):
            path = os.path.join(root, space)
            if os.path.isdir(path) and not os.path.islink(path):
                for sid in os.listdir(path):
                    found[sid] = space
        return found

    def newest(self, space=SPACE):
        ids = sorted(i for i, s in self.db_rows().items() if s == space)
        return ids[-1] if ids else None

    def note_of(self, sid, space):
        path = os.path.join(self.w, ".kovra/snapshots", space, sid, "note.md")
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def learn_new_snapshots(self, context):
        rows = self.db_rows()
        for sid, space in rows.items():
            if sid in self.snapshots:
                self.snapshots[sid]["space"] = space
                continue
            tree = None
            kind = context.get("kind")
            if kind in ("save", "autosave"):
                tree = context["tree"]
            elif kind == "scoped":
                tree = scoped_tree(self.snapshots[context["base"]]["tree"], context["tree"],
                                   context["folder"])
            elif kind == "fuse":
                tree = fuse_tree(self.snapshots[context["left"]]["tree"],
                                 self.snapshots[context["right"]]["tree"])
            self.snapshots[sid] = {"space": space, "tree": tree}
            self.notes[sid] = self.note_of(sid, space)
        return rows

    # -- commands

    def pick(self, command):
        """The argument list of one trial and what its outcome may be checked against."""
        main_ids = sorted(i for i, v in self.snapshots.items() if v["space"] == SPACE)
        tree = describe(self.w)
        ctx = {"kind": None, "tree": tree, "may_delete": set(), "note_targets": set()}
        pick_id = lambda: self.rng.choice(main_ids)
        if command in ("save", "first-save"):
            ctx["kind"] = "save"
            return ["save", "--space", SPACE, "-m", f"trial {self.stats['trials']}"], ctx
        if command == "save-full":
            ctx["kind"] = "save"
            return ["save", "--full", "--space", SPACE], ctx
        if command == "save-scoped":
            folders = sorted(p for p, k in tree.items() if k[0] == "dir" and p.startswith("src/"))
            base = self.newest()
            if not folders or base is None:
                return self.pick("save")
            folder = self.rng.choice(folders)
            ctx.update(kind="scoped", base=base, folder=folder)
            return ["save", "--space", SPACE, "--dir", folder, "--base", base], ctx
        if command == "autosave":
            ctx["kind"] = "autosave"
            return ["autosave", "--space", SPACE, "-m", "Auto save"], ctx
        if command in ("restore", "restore-path"):
            sid = pick_id()
            ctx.update(kind="restore", snapshot=sid, selected=None)
            args = ["restore", "--space", SPACE]
            if command == "restore-path":
                paths = sorted(p for p in self.snapshots[sid]["tree"] if p.startswith("src/"))
                chosen = self.rng.sample(paths, min(2, len(paths))) if paths else ["src"]
                ctx["selected"] = chosen
                for p in chosen:
                    args += ["--path", p]
            return args + [sid], ctx
        if command in ("extract", "extract-path"):
            sid = pick_id()
            out = os.path.join(self.out, "trial")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(self.out, exist_ok=True)
            ctx.update(kind="extract", snapshot=sid, output=out, selected=None)
            args = ["extract", "--space", SPACE, "--output", out]
            if command == "extract-path":
                paths = sorted(p for p, k in (self.snapshots[sid]["tree"] or {}).items()
                               if k[0] == "file")
                chosen = self.rng.sample(paths, min(3, len(paths))) if paths else []
                ctx["selected"] = chosen
                for p in chosen:
                    args += ["--file", p]
            return args + [sid], ctx
        if command == "fuse":
            left, right = pick_id(), pick_id()
            ctx.update(kind="fuse", left=left, right=right)
            out = self.rng.choice([SPACE, SIDE_SPACE])
            return ["fuse", left, right, "-l", SPACE, "-r", SPACE, "-o", out, "-m", "fused"], ctx
        if command == "delete":
            if len(main_ids) < 3:
                return self.pick("save")
            sid = pick_id()
            ctx["may_delete"] = {sid}
            return ["delete", "--space", SPACE, sid], ctx
        if command == "delete-keep":
            keep = self.rng.randint(2, 4)
            ctx["may_delete"] = set(main_ids[:-keep]) if len(main_ids) > keep else set()
            return ["delete", "--keep", str(keep), "--space", SPACE], ctx
        if command == "gc":
            return ["gc"], ctx
        if command == "gc-vacuum":
            return ["gc", "--vacuum"], ctx
        if command.startswith("note-"):
            sid = pick_id()
            ctx["note_targets"] = {sid}
            verb = command[5:]
            args = ["note", SPACE, sid, verb]
            if verb != "clear":
                args.append(f"text {self.stats['trials']}")
            return args, ctx
        if command == "autonote":
            if len(main_ids) < 2:
                return self.pick("save")
            older, newer = sorted(self.rng.sample(main_ids, 2))
            ctx["note_targets"] = {newer}
            mode = self.rng.choice(["--append", "--replace", "--overwrite"])
            fmt = self.rng.choice(["standard", "detail"])
            return ["autonote", "--primary", newer, "--secondary", older, "--space", SPACE,
                    "--format", fmt, mode], ctx
        if command == "space-create":
            return ["space", "create", self.rng.choice(EMPTY_SPACES)], ctx
        if command == "space-use":
            return ["space", "use", self.rng.choice([SPACE, SIDE_SPACE] + EMPTY_SPACES)], ctx
        if command == "space-rename":
            a, b = self.rng.sample(EMPTY_SPACES, 2)
            return ["space", "rename", a, b], ctx
        if command == "space-delete":
            return ["space", "delete", self.rng.choice(EMPTY_SPACES)], ctx
        if command == "config-set":
            return ["config", "set", "--parallel", str(self.rng.randint(1, 8)), "--zstd",
                    str(self.rng.randint(1, 9))], ctx
        if command == "config-init":
            return ["config", "init"], ctx
        if command == "repair-prepare":
            return ["repair", "prepare", "--space", SPACE, pick_id()], ctx
        if command == "repair-run":
            return ["repair", "run", "--space", SPACE, pick_id()], ctx
        if command == "repair-prune":
            return ["repair", "prune", "--space", SPACE], ctx
        if command == "repair-clear":
            return ["repair", "clear", "--space", SPACE, "--force"], ctx
        raise ValueError(command)

    def run_killed(self, command, args):
        """Runs one trial; returns (mode, killed, result_code, stderr)."""
        # A placed kill at step or flush n that the run never reached shows the run takes fewer:
        # later placements for the command stay below n, and a command with none is killed after
        # a delay instead.
        bounds = self.bounds.setdefault(command, {"step": 40, "flush": 40 if self.strace else 0})
        modes = ["delay"] + [m for m in ("step", "flush") if bounds[m] > 0]
        mode = self.rng.choice(modes)
        env = self.env(None)
        argv = [self.kovra] + args
        # Most commands take a handful of steps and a save some dozens: small numbers come most.
        n = min(bounds[mode], 1 + int(self.rng.expovariate(1 / 5))) if mode != "delay" else 0
        if mode == "step":
            env["KOVRA_TEST_CRASH_AT_STEP"] = str(n)
        elif mode == "flush":
            argv = ["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                    f"inject=fsync,fdatasync,syncfs:signal=KILL:when={n}"] + argv
        started = time.monotonic()
        proc = subprocess.Popen(argv, cwd=self.w, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
        if mode == "delay":
            typical = self.durations.get(command, 0.3)
            try:
                proc.wait(timeout=self.rng.uniform(0.0, typical))
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
        try:
            _, err = proc.communicate(timeout=600)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            _, err = proc.communicate()
            self.finding("other", f"kovra {' '.join(args)} hung for 600 s")
        elapsed = time.monotonic() - started
        killed = proc.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)
        if mode != "delay" and not killed:
            bounds[mode] = min(bounds[mode], n - 1)
        elif mode != "delay" and n == bounds[mode]:
            bounds[mode] = n + 3  # a run with more to do than the ones before
        if not killed:
            old = self.durations.get(command)
            self.durations[command] = elapsed if old is None else 0.7 * old + 0.3 * elapsed
            if proc.returncode == 99 or "Fatal error" in (err or ""):
                self.finding("other", f"crash report from kovra {' '.join(args)}: {err[-400:]}")
        return mode, killed, proc.returncode, err or ""

    def user_edit(self, before, ctx):
        """Writes as a user would right after the killed run: path -> the entry it now is."""
        edits = {}
        files = sorted(p for p, k in before.items() if k[0] == "file")
        targets = []
        if files:
            targets.append(self.rng.choice(files))
        if ctx["kind"] == "restore":
            restored = self.snapshots[ctx["snapshot"]]["tree"] or {}
            fresh = sorted(p for p, k in restored.items() if k[0] == "file" and p not in before)
            if fresh:
                targets.append(self.rng.choice(fresh))
        targets.append(f"edits/e{self.counter}/note.txt")
        for rel in targets:
            path = os.path.join(self.w, rel)
            try:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if os.path.islink(path) or os.path.isdir(path):
                    continue
                data = f"the user's edit {self.counter} of {rel}\n".encode()
                self.counter += 1
                with open(path, "wb") as f:
                    f.write(data)
            except OSError:
                continue
            edits[rel] = ("file", hashlib.sha256(data).hexdigest())
        return edits

    def plant_journal(self, before):
        """Plants a journal of a run that never was, naming a file the working folder holds."""
        files = sorted(p for p, k in before.items() if k[0] == "file")
        if not files:
            return
        self.planted += 1
        self.stats["planted"] += 1
        run = f"20260101T000000{self.planted % 1000:03d}Z_01234567-89ab-7cde-8f01-{self.index:012d}"
        stash = os.path.join(self.w, ".kovra/tmp/restore-stash")
        os.makedirs(stash, exist_ok=True)
        journal = os.path.join(stash, run + ".journal")
        victim = self.rng.choice(files).encode()
        length = lambda b: len(b).to_bytes(4, "little")
        kind = self.rng.choice(["old-remove", "old-replace", "current", "fifo"])
        if kind == "fifo":
            os.mkfifo(journal)
            return
        if kind == "old-replace":
            target = os.path.join(stash, run, victim.decode())
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(b"planted\n")
            record = b"M" + length(victim) + length(victim) + victim + victim
        elif kind == "old-remove":
            record = b"C" + length(victim) + length(b"") + victim
        else:
            record = b"kovra restore journal 2\n" + b"C" + length(victim) + bytes(48) + victim
        with open(journal, "wb") as f:
            f.write(record)

    # -- checks after a trial

    def check_edits(self, edits):
        after = describe(self.w)
        lost = [p for p, k in edits.items() if after.get(p) != k]
        if lost:
            self.finding("edit-lost", f"user edits made after the kill are gone: {lost[:5]}")

    def check_extract_output(self, ctx):
        out = ctx["output"]
        if not os.path.lexists(out):
            return
        if not os.path.isdir(out) or os.path.islink(out):
            self.finding("cut", f"the extract output {out} is not a folder")
            return
        names = os.listdir(out)
        if not names or EXTRACT_MARKER in names:
            return
        expected = self.snapshots[ctx["snapshot"]]["tree"]
        if expected is None:
            return
        if ctx["selected"] is not None:
            wanted = set(ctx["selected"])
            for p in ctx["selected"]:
                wanted.update(ancestors(p))
            expected = {p: k for p, k in expected.items() if p in wanted}
        got = describe(out, skip=())
        if got != expected:
            diff = sorted(p for p in set(got) | set(expected) if got.get(p) != expected.get(p))
            self.finding("cut", f"a killed extract left an output that is neither absent, empty, "
                                f"marked incomplete nor complete: {diff[:5]}")

    def check_staging_left(self):
        if not os.path.isdir(self.out):
            return
        left = [n for n in os.listdir(self.out) if ".kovra-extract-" in n]
        if left:
            self.finding("other", f"extract staging folders left beside the output: {left[:3]}")

    def check_working_folder(self, before, ctx, restore_ok, edits):
        # An edited path, and a folder the edit made for it, are the user's: check_edits judges
        # them, and the rest of the folder is judged without them.
        made = set(edits)
        for p in edits:
            made.update(a for a in ancestors(p) if a not in before)
        after = {p: k for p, k in describe(self.w).items() if p not in made}
        before = {p: k for p, k in before.items() if p not in made}
        allowed = [before]
        if ctx["kind"] == "restore":
            restored = overlay(before, self.snapshots[ctx["snapshot"]]["tree"] or {},
                               ctx["selected"])
            if restored is not None:
                allowed.append({p: k for p, k in restored.items() if p not in made})
        if after in allowed:
            return
        leftovers = [p for p in after if os.path.basename(p).startswith(".kovra-")]
        missing = [p for p in before if p not in after and
                   all(p not in a for a in allowed[1:])]
        if missing:
            self.finding("missing", f"working entries missing after the trial: {missing[:5]}")
        elif leftovers:
            self.finding("other", f"temporary files left in the working folder: {leftovers[:5]}")
        else:
            changed = sorted(p for p in set(after) | set(before)
                             if after.get(p) != before.get(p))
            self.finding("missing" if ctx["kind"] != "restore" else "other",
                         f"working folder neither as before nor as restored: {changed[:6]}")

    def check_note_temporaries(self):
        """The command after a killed note edit removed its temporary file."""
        snapshots = os.path.join(self.w, ".kovra/snapshots")
        for folder, _, files in os.walk(snapshots):
            left = [f for f in files if f.startswith(".note.md.") and f.endswith(".tmp")]
            if left:
                self.finding("other", f"note temporaries left in {folder}: {left}")

    def check_snapshots(self, ctx):
        rows = self.db_rows()
        for sid in list(self.snapshots):
            if sid not in rows:
                if sid not in ctx["may_delete"]:
                    self.finding("loss", f"snapshot {sid} vanished")
                del self.snapshots[sid]
                self.notes.pop(sid, None)
        for sid, info in self.snapshots.items():
            space = info["space"]
            for check in ("verify", "validate"):
                r = self.run([check, "--space", space, sid])
                if r.returncode != 0:
                    self.finding("half-made", f"{check} of {sid} failed", r)
            out = os.path.join(self.out, sid)
            shutil.rmtree(out, ignore_errors=True)
            r = self.run(["extract", "--space", space, "--output", out, sid])
            if r.returncode != 0:
                self.finding("half-made", f"extract of {sid} failed", r)
            elif info["tree"] is not None:
                got = describe(out, skip=())
                if got != info["tree"]:
                    diff = sorted(p for p in set(got) | set(info["tree"])
                                  if got.get(p) != info["tree"].get(p))
                    self.finding("loss", f"snapshot {sid} extracts to other content: {diff[:6]}")
            shutil.rmtree(out, ignore_errors=True)
            note = self.note_of(sid, space)
            if note is None:
                self.finding("loss", f"the note of {sid} is missing")
            elif sid not in ctx["note_targets"] and note != self.notes.get(sid):
                self.finding("loss", f"the note of {sid} changed")
            self.notes[sid] = note

    def check_folders_match_rows(self):
        rows = self.db_rows()
        folders = self.folders()
        for sid, space in folders.items():
            if rows.get(sid) != space:
                self.finding("half-made", f"the snapshot folder {space}/{sid} has no complete row")
        for sid, space in rows.items():
            if folders.get(sid) != space:
                self.finding("half-made", f"the complete snapshot {space}/{sid} has no folder")

    def trial(self, command):
        self.stats["trials"] += 1
        self.current = command
        if command == "first-save":
            # The first save of a new repository, with no manifest.db yet.
            self.fresh_workspace(first_save=False)
        had_history = bool(self.snapshots)
        findings_before = len(self.findings)
        self.change_working_folder()
        before = describe(self.w)
        args, ctx = self.pick(command)
        if self.rng.random() < self.args.plant:
            self.plant_journal(before)
        mode, killed, code, err = self.run_killed(command, args)
        edits = self.user_edit(before, ctx)
        self.stats["killed" if killed else "not_killed"] += 1
        by = self.stats["by_command"].setdefault(command, [0, 0])
        by[0] += 1
        by[1] += int(killed)
        bm = self.stats["by_mode"].setdefault(mode, [0, 0])
        bm[0] += 1
        bm[1] += int(killed)

        first = self.run(["history", "list", "--all-spaces"])
        if first.returncode != 0 and (had_history or self.db_rows()):
            self.finding("wedged", "history after the trial failed", first)
        if ctx["kind"] in ("save", "autosave", "scoped", "fuse"):
            self.learn_new_snapshots(ctx)
        else:
            self.learn_new_snapshots({"kind": None})
        self.check_edits(edits)
        self.check_working_folder(before, ctx, first.returncode == 0, edits)
        if ctx["kind"] == "extract":
            self.check_extract_output(ctx)
        stash = os.path.join(self.w, ".kovra/tmp/restore-stash")
        if os.path.exists(stash) and os.listdir(stash):
            self.finding("missing", f"the restore stash still holds {os.listdir(stash)}")
        self.check_note_temporaries()
        self.check_snapshots(ctx)
        if ctx["kind"] == "extract" and self.snapshots:
            self.check_staging_left()
        if ctx["kind"] == "extract":
            shutil.rmtree(ctx["output"], ignore_errors=True)

        tree = describe(self.w)
        save = self.run(["save", "--space", SPACE, "-m", "after trial"])
        if save.returncode != 0:
            self.finding("wedged", "save after the trial failed", save)
        else:
            self.learn_new_snapshots({"kind": "save", "tree": tree})
        gc = self.run(["gc"])
        if gc.returncode != 0:
            self.finding("wedged", "gc after the trial failed", gc)
        self.check_folders_match_rows()

        # A repository with a finding starts over, so that one fault is counted once and the
        # trials after it test a sound repository again.
        if len(self.findings) > findings_before:
            self.keep_for_findings()
            self.fresh_workspace()
        else:
            self.trim(SPACE, MAX_SNAPSHOTS, 3)
            self.trim(SIDE_SPACE, 3, 1)

    def trim(self, space, most, keep):
        """Keeps the checks after each trial short: a space over `most` snapshots keeps `keep`."""
        if sum(1 for v in self.snapshots.values() if v["space"] == space) <= most:
            return
        r = self.run(["delete", "--keep", str(keep), "--space", space])
        if r.returncode != 0:
            self.finding("other", f"delete --keep {keep} --space {space} failed", r)
        rows = self.db_rows()
        for sid in [s for s in self.snapshots if s not in rows]:
            del self.snapshots[sid]
            self.notes.pop(sid, None)

    def keep_for_findings(self):
        if self.args.keep_findings:
            target = os.path.join(self.args.keep_findings,
                                  f"worker{self.index}-trial{self.stats['trials']}")
            shutil.copytree(self.w, target, symlinks=True, dirs_exist_ok=True)


def work(index, args, trials):
    worker = Worker(index, args)
    order = [args.commands[i % len(args.commands)] for i in range(trials)]
    worker.rng.shuffle(order)
    for n, command in enumerate(order, 1):
        worker.trial(command)
        if n % 25 == 0:
            print(f"[worker {index}] {n}/{trials} trials, {worker.stats['killed']} killed, "
                  f"{len(worker.findings)} findings", file=sys.stderr, flush=True)
    shutil.rmtree(worker.base, ignore_errors=True)
    return worker.stats, worker.findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--kovra", default=os.path.join(here, "..", "build", "cli", "kovra"))
    parser.add_argument("--trials", type=int, default=330)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--seed", type=int, default=59)
    parser.add_argument("--work", default=None)
    parser.add_argument("--keep-findings", default=None)
    parser.add_argument("--no-strace", dest="strace", action="store_false")
    parser.add_argument("--plant", type=float, default=0.2,
                        help="the share of trials before which a crafted journal is planted")
    parser.add_argument("--commands", default=",".join(COMMANDS),
                        help="the commands to kill, comma-separated (default: all of them)")
    args = parser.parse_args()
    args.commands = args.commands.split(",")
    unknown = sorted(set(args.commands) - set(COMMANDS))
    if unknown:
        parser.error(f"unknown commands {unknown}; known are {COMMANDS}")
    args.kovra = os.path.realpath(args.kovra)
    own_work = args.work is None
    if own_work:
        args.work = tempfile.mkdtemp(prefix="kovra-kill9.")
    started = time.monotonic()
    shares = [args.trials // args.workers + (1 if i < args.trials % args.workers else 0)
              for i in range(args.workers)]
    with multiprocessing.Pool(args.workers) as pool:
        results = pool.starmap(work, [(i, args, shares[i]) for i in range(args.workers)])
    if own_work:
        shutil.rmtree(args.work, ignore_errors=True)

    stats = {"trials": 0, "killed": 0, "not_killed": 0, "planted": 0, "by_command": {},
             "by_mode": {}}
    findings = []
    for s, f in results:
        for key in ("trials", "killed", "not_killed", "planted"):
            stats[key] += s[key]
        for group in ("by_command", "by_mode"):
            for name, (n, k) in s[group].items():
                total = stats[group].setdefault(name, [0, 0])
                total[0] += n
                total[1] += k
        findings += f
    kinds = {k: sum(1 for f in findings if f["kind"] == k) for k in FINDING_KINDS}
    print(f"kovra kill -9 harness: {stats['trials']} trials over {len(stats['by_command'])} "
          f"commands in {time.monotonic() - started:.0f} s, {stats['killed']} killed mid-run, "
          f"{stats['not_killed']} ended before the kill, {stats['planted']} with a planted journal")
    print("  by kill mode: " + ", ".join(f"{m} {n} ({k} killed)"
                                        for m, (n, k) in sorted(stats["by_mode"].items())))
    print("  by command:   " + ", ".join(f"{c} {n}/{k}"
                                        for c, (n, k) in sorted(stats["by_command"].items())))
    print(f"  findings: {kinds['loss']} losses, {kinds['half-made']} half-made snapshots, "
          f"{kinds['wedged']} wedged repositories, {kinds['missing']} working files left "
          f"missing, {kinds['edit-lost']} user edits lost, {kinds['cut']} extract outputs "
          f"holding a cut file, {kinds['other']} other")
    for f in findings:
        print(f"  - [{f['kind']}] trial {f['trial']} ({f['command']}): {f['text']}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
