#!/usr/bin/env python3
"""Measures how long long-running `kovra` commands take to end after a cancel line.

  bench/cancel_latency.py [--synthetic [FILES]] [--rounds N] [--only NAME[,NAME...]] [--keep DIR]
                          [KOVRA_BINARY]

The repository is the Linux 6.1 tree (bench/linux_tree.sh's corpus), or with --synthetic a tree of
FILES (20000) small source-like text files (bench_corpus.py --text): snapshot @1 is the tree, @0
the tree with every 20th .c (or .txt) file changed.

Each case starts one command with its standard input a pipe and its standard error read line by
line, waits for the first progress line of the phase it names (it never sleeps for a fixed delay),
writes "cancel\\n" and measures from that write to the process's exit:

  gc: <phase>        `kovra gc` in each of its phases ("scanning manifests", "scanning cas",
                     "analyzing", "deleting cas", "maintaining cache db"); before every round a
                     snapshot of random files is saved and deleted, so that the deletion phase has
                     garbage to work on
  extract            `kovra extract @0` at its first progress line
  extract clean-up   `kovra extract @0` once half the tree is written: the latency includes the
                     removal of what it wrote
  restore            `kovra restore @0` onto the tree without drivers/, at its first progress line
  restore undo       the same once it counts half the tree's files: the latency includes the
                     undo of what it wrote and moved aside
  save               `kovra save --full` at its first progress line
  verify, validate, diff @0 ., diff @1 @0, repair prepare
                     at their first line on standard error

For the two clean-up cases the process is stopped (SIGSTOP) at the trigger line, its output folder
(extract's output, restore's whole tree but .kovra) is copied aside with `cp -a`, the process is
continued and cancelled; after its exit `rm -rf` of the copy is timed, so the clean-up is compared
with `rm -rf` of the same files in the same run (the ratio column: cancel-to-exit / rm -rf). A phase of the clean-up such as "Removing extracted files: N of M" is only
recognised, never required. Every case prints each round's latency, exit codes, the load average
(1 min) at its start, and the last progress line seen; a round whose command ended before its
trigger line is shown as "missed". At the end `kovra verify` of both snapshots must pass.

With --keep DIR the tree and repository live in DIR and are reused by the next run with the same
DIR; without it a scratch folder under KOVRA_BENCH_DIR (/tmp) is removed at the end.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

GC_PHASES = ["scanning manifests", "scanning cas", "analyzing", "deleting cas",
             "maintaining cache db"]
GARBAGE_FILES = 20000
CLEANUP_LINE = re.compile(rb"^Removing (extracted|restored)")
DONE_OF_FOUND = re.compile(rb"done (\d+)  found (\d+)|  (?:completed )?(\d+)/(\d+)  ")


def linux_tree_cache():
    """Unpacks the corpus once through linux_tree.sh and gives its path."""
    script = (f'source "{HERE}/linux_tree.sh"; cache=$(bench_cache_dir); '
              'prepare_linux_tree "$cache"; echo "$cache/linux-6.1"')
    return subprocess.run(["bash", "-c", script], check=True, capture_output=True,
                          text=True).stdout.strip()


def run_quiet(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def prepare_repository(kovra, work, synthetic):
    tree = os.path.join(work, "tree")
    if os.path.exists(os.path.join(work, ".ready")):
        return tree
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if synthetic:
        subprocess.run([sys.executable, os.path.join(HERE, "bench_corpus.py"), "--text", tree,
                        str(synthetic)], check=True)
        # restore's cases take a folder away and put it back: a third of the tree.
        os.rename(os.path.join(tree, "t00"), os.path.join(tree, "drivers"))
    else:
        subprocess.run(["cp", "-a", linux_tree_cache(), tree], check=True)
        os.remove(os.path.join(tree, ".prepared"))
    run_quiet([kovra, "init"], tree)
    run_quiet([kovra, "save"], tree)
    changed = 0
    for folder, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if d != ".kovra")
        for name in sorted(files):
            if name.endswith((".c", ".txt")):
                changed += 1
                if changed % 20 == 0:
                    with open(os.path.join(folder, name), "a") as f:
                        f.write("/* changed */\n")
    run_quiet([kovra, "save"], tree)
    open(os.path.join(work, ".ready"), "w").close()
    return tree


def make_garbage(kovra, tree, rng):
    """Saves a snapshot of new random files and deletes it again: its chunks become garbage."""
    folder = os.path.join(tree, "gc-garbage")
    for i in range(GARBAGE_FILES):
        sub = os.path.join(folder, f"d{i // 500:03d}")
        if i % 500 == 0:
            os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"g{i:05d}.bin"), "wb") as f:
            f.write(rng.randbytes(rng.randint(512, 3072)))
    run_quiet([kovra, "save"], tree)
    run_quiet([kovra, "delete", "@0"], tree)
    shutil.rmtree(folder)


class Run:
    """One command with a pipe on standard input; its standard error is read line by line."""

    def __init__(self, kovra, args, cwd, trigger):
        self.process = subprocess.Popen([kovra, *args], cwd=cwd, stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.trigger = trigger
        self.triggered = threading.Event()
        self.last = b""
        self.cleanup_seen = False
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            data = self.process.stderr.read1(65536)
            if not data:
                break
            pending += data.replace(b"\r", b"\n")
            *lines, pending = pending.split(b"\n")
            for line in lines:
                if not line.strip():
                    continue
                self.last = line
                if CLEANUP_LINE.match(line):
                    self.cleanup_seen = True
                if not self.triggered.is_set() and self.trigger(line):
                    self.triggered.set()
        self.triggered.set()

    def wait_for_trigger(self):
        """True when the trigger line came while the process still ran."""
        self.triggered.wait()
        return self.process.poll() is None

    def cancel(self):
        """Writes the cancel line; gives the seconds from the write to the exit and the code."""
        written = time.monotonic()
        try:
            self.process.stdin.write(b"cancel\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass
        rc = self.process.wait()
        ended = time.monotonic()
        return ended - written, rc

    def finish(self):
        rc = self.process.wait()
        self.reader.join()
        self.process.stdin.close()
        return rc


def progress_at_least(prefix, wanted):
    """A trigger: a progress line beginning with `prefix` that counts `wanted` files done."""
    def trigger(line):
        if not line.startswith(prefix):
            return False
        match = DONE_OF_FOUND.search(line)
        if not match:
            return False
        done = int(match.group(1) or match.group(3))
        return done >= wanted
    return trigger


def starts_with(prefix):
    return lambda line: line.startswith(prefix)


def any_line(_):
    return True


def written_folder(output):
    """Where an extract into `output` writes until it is complete: its staging folder beside the
    output (`.<name>.kovra-extract-<hex>`), or the output itself when it writes in place."""
    parent, name = os.path.split(output.rstrip("/"))
    staging = [n for n in os.listdir(parent) if n.startswith(f".{name}.kovra-extract-")]
    return os.path.join(parent, staging[0]) if staging else output


def copy_aside(folder, target):
    """An identical copy of what `folder` holds now, the repository folder left out."""
    os.makedirs(target)
    if not os.path.isdir(folder):
        folder = written_folder(folder)
    entries = [os.path.join(folder, name) for name in os.listdir(folder) if name != ".kovra"]
    if entries:
        subprocess.run(["cp", "-a", *entries, target], check=True)
    return count_files(target)


def timed_rm(folder):
    started = time.monotonic()
    subprocess.run(["rm", "-rf", folder], check=True)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kovra", nargs="?", default=os.path.join(HERE, "..", "build", "cli", "kovra"))
    parser.add_argument("--synthetic", type=int, nargs="?", const=20000, default=0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", default="")
    options = parser.parse_args()
    kovra = os.path.realpath(options.kovra)
    work = options.keep or os.path.join(os.environ.get("KOVRA_BENCH_DIR", "/tmp"),
                                        f"kovra-cancel-bench.{os.getpid()}")
    rng = random.Random(20261219)
    try:
        tree = prepare_repository(kovra, work, options.synthetic)
        out = os.path.join(work, "extracted")
        aside = os.path.join(work, "aside")
        drivers = os.path.join(tree, "drivers")
        tree_files = count_files(tree) - count_files(os.path.join(tree, ".kovra"))

        def before_gc():
            make_garbage(kovra, tree, rng)

        def before_extract():
            shutil.rmtree(out, ignore_errors=True)

        def before_restore():
            shutil.rmtree(drivers, ignore_errors=True)

        # name, arguments, trigger, what to do before each round, folder copied aside or None
        cases = [(f"gc: {phase}", ["gc"], starts_with(f"GC... {phase}...".encode()), before_gc,
                  None) for phase in GC_PHASES]
        cases += [
            ("extract", ["extract", "--output", out, "@0"], starts_with(b"Extracting..."),
             before_extract, None),
            ("extract clean-up", ["extract", "--output", out, "@0"],
             progress_at_least(b"Extracting...", tree_files // 2), before_extract, out),
            ("restore", ["restore", "@0"], starts_with(b"Restoring"), before_restore, None),
            ("restore undo", ["restore", "@0"],
             progress_at_least(b"Restoring", tree_files // 2), before_restore, tree),
            ("save", ["save", "--full"], starts_with(b"Saving"), None, None),
            ("verify", ["verify", "@0"], any_line, None, None),
            ("validate", ["validate", "@0"], any_line, None, None),
            ("diff @0 .", ["diff", "@0", ".", "--no-list"], any_line, None, None),
            ("diff @1 @0", ["diff", "@1", "@0", "--no-list"], any_line, None, None),
            ("repair prepare", ["repair", "prepare", "@1"], any_line, None, None),
        ]
        wanted = set(filter(None, options.only.split(",")))
        print(f"kovra: {kovra}\nrepository: {tree} ({tree_files} files)\n"
              f"{os.cpu_count()} processors, load average at the start "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
        print(f"{'case':<26} {'cancel to exit per round (s)':<30} {'exit':<12} {'load':>5}  "
              f"{'rm -rf (s)/files':<22} {'ratio':<16} last progress")
        for name, args, trigger, before, copied in cases:
            if wanted and not any(name == w or name.startswith(w + ":") for w in wanted):
                continue
            latencies, codes, loads, removals, ratios, last = [], [], [], [], [], ""
            for _ in range(options.rounds):
                if before:
                    before()
                shutil.rmtree(aside, ignore_errors=True)
                loads.append(os.getloadavg()[0])
                run = Run(kovra, args, tree, trigger)
                if not run.wait_for_trigger():
                    codes.append(str(run.finish()))
                    latencies.append("missed")
                    last = run.last.decode(errors="replace")
                    continue
                if copied:
                    run.process.send_signal(signal.SIGSTOP)
                    files = copy_aside(copied, aside)
                    run.process.send_signal(signal.SIGCONT)
                seconds, rc = run.cancel()
                run.finish()
                latencies.append(f"{seconds:.3f}")
                codes.append(str(rc))
                last = run.last.decode(errors="replace")
                if copied:
                    removal = timed_rm(aside)
                    removals.append(f"{removal:.3f}/{files}")
                    ratios.append(f"{seconds / max(removal, 1e-3):.2f}")
                    if run.cleanup_seen:
                        last = "(clean-up reported) " + last
            print(f"{name:<26} {' '.join(latencies):<30} {','.join(codes):<12} "
                  f"{sum(loads) / len(loads):5.1f}  {' '.join(removals):<22} "
                  f"{' '.join(ratios):<16} {last[:70]}", flush=True)
        # Leave the tree whole for the next run with --keep, and prove nothing a snapshot needs
        # went missing.
        before_restore()
        run_quiet([kovra, "restore", "@0"], tree)
        for snapshot in ("@0", "@1"):
            subprocess.run([kovra, "verify", snapshot], cwd=tree, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        print("verify @0 and @1: passed")
    finally:
        shutil.rmtree(os.path.join(work, "aside"), ignore_errors=True)
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
