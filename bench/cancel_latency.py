#!/usr/bin/env python3
"""Measures how long each long-running `kovra` command takes to end after a cancel line.

  bench/cancel_latency.py [--rounds N] [--delay S] [--only NAME[,NAME...]] [--keep DIR] [KOVRA_BINARY]

Builds a repository of the Linux 6.1 tree (bench/linux_tree.sh's corpus): snapshot @1 is the tree,
@0 the tree with every 20th .c file changed. Each command is started with its standard input a
pipe; once its progress has been on standard error for --delay seconds (1.5) the script writes
"cancel\n" and measures from that write to the process's exit. Prints, per command, every
round's latency, the exit code and the load average; a run that ends before the cancel is written
is shown as "finished". A cancelled command exits with 130, diff with 1.

With --keep DIR the working copy and repository live in DIR and are reused by the next run with
the same DIR (so that two builds are compared on one repository); without it a scratch folder under
KOVRA_BENCH_DIR (/tmp) is removed at the end.
"""
import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def linux_tree_cache():
    """Unpacks the corpus once through linux_tree.sh and gives its path."""
    script = (f'source "{HERE}/linux_tree.sh"; cache=$(bench_cache_dir); '
              'prepare_linux_tree "$cache"; echo "$cache/linux-6.1"')
    return subprocess.run(["bash", "-c", script], check=True, capture_output=True,
                          text=True).stdout.strip()


def run_quiet(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prepare_repository(kovra, work):
    tree = os.path.join(work, "linux")
    if os.path.exists(os.path.join(work, ".ready")):
        return tree
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run(["cp", "-a", linux_tree_cache(), tree], check=True)
    os.remove(os.path.join(tree, ".prepared"))
    run_quiet([kovra, "init"], tree)
    run_quiet([kovra, "save"], tree)
    changed = 0
    for folder, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if d != ".kovra")
        for name in sorted(files):
            if name.endswith(".c"):
                changed += 1
                if changed % 20 == 0:
                    with open(os.path.join(folder, name), "a") as f:
                        f.write("/* changed */\n")
    run_quiet([kovra, "save"], tree)
    open(os.path.join(work, ".ready"), "w").close()
    return tree


def chunk_files(tree):
    cas = os.path.join(tree, ".kovra", "store", "cas")
    found = []
    for folder, _, files in os.walk(cas):
        found.extend(os.path.join(folder, f) for f in files if f.endswith(".zst"))
    return sorted(found)


def cancel_once(kovra, args, cwd, delay):
    """Starts the command, cancels it `delay` s after its first progress; gives (seconds|None, rc)."""
    process = subprocess.Popen([kovra, *args], cwd=cwd, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    progressed = threading.Event()
    tail = bytearray()

    def drain():
        while True:
            data = process.stderr.read1(65536)
            if not data:
                return
            tail.extend(data)
            del tail[:-2000]
            progressed.set()

    reader = threading.Thread(target=drain)
    reader.start()
    while not progressed.wait(0.05):
        if process.poll() is not None:
            break
    deadline = time.monotonic() + delay
    while process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    if process.poll() is not None:
        reader.join()
        return None, process.returncode, bytes(tail)
    written = time.monotonic()
    try:
        process.stdin.write(b"cancel\n")
        process.stdin.flush()
    except BrokenPipeError:
        pass
    rc = process.wait()
    ended = time.monotonic()
    reader.join()
    process.stdin.close()
    return ended - written, rc, bytes(tail)


def last_progress(tail):
    lines = [l for l in tail.replace(b"\r", b"\n").split(b"\n") if l.strip()]
    return lines[-1].decode(errors="replace")[:70] if lines else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kovra", nargs="?", default=os.path.join(HERE, "..", "build", "cli", "kovra"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--delay", type=float, default=1.5)
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", default="")
    options = parser.parse_args()
    kovra = os.path.realpath(options.kovra)
    work = options.keep or os.path.join(os.environ.get("KOVRA_BENCH_DIR", "/tmp"),
                                        f"kovra-cancel-bench.{os.getpid()}")
    try:
        tree = prepare_repository(kovra, work)
        out = os.path.join(work, "extracted")
        gone = os.path.join(tree, "drivers")

        def remove_output():
            shutil.rmtree(out, ignore_errors=True)

        def remove_drivers():
            shutil.rmtree(gone, ignore_errors=True)

        lost = []

        def prepare_repair():
            # Every round loses the same chunk files, so that one whole run can mend them all.
            if not os.path.exists(os.path.join(work, ".repair-ready")):
                run_quiet([kovra, "repair", "prepare", "@0"], tree)
                open(os.path.join(work, ".repair-ready"), "w").close()
            if not lost:
                lost.extend(chunk_files(tree)[::200])
            for path in lost:
                if os.path.exists(path):
                    os.remove(path)

        # name, arguments, what to do before each round
        commands = [
            ("save", ["save", "--full"], None),
            ("gc", ["gc"], None),
            ("verify", ["verify", "@0"], None),
            ("validate", ["validate", "@0"], None),
            ("diff @0 .", ["diff", "@0", ".", "--no-list"], None),
            ("diff @1 @0", ["diff", "@1", "@0", "--no-list"], None),
            ("extract", ["extract", "--output", out, "@0"], remove_output),
            ("restore", ["restore", "@0"], remove_drivers),
            ("repair prepare", ["repair", "prepare", "@1"], None),
            ("repair run", ["repair", "run", "@0"], prepare_repair),
        ]
        wanted = set(filter(None, options.only.split(",")))
        print(f"kovra: {kovra}\nrepository: {tree}\n{os.cpu_count()} processors, "
              f"cancel {options.delay} s after the first progress")
        print(f"{'command':<16} {'latency per round (s)':<30} {'exit':<10} load   last progress")
        for name, args, before in commands:
            if wanted and name not in wanted:
                continue
            latencies, codes, loads, seen = [], [], [], ""
            for _ in range(options.rounds):
                if before:
                    before()
                loads.append(os.getloadavg()[0])
                seconds, rc, tail = cancel_once(kovra, args, tree, options.delay)
                latencies.append("finished" if seconds is None else f"{seconds:.3f}")
                codes.append(str(rc))
                seen = last_progress(tail)
            print(f"{name:<16} {' '.join(latencies):<30} {','.join(codes):<10} "
                  f"{sum(loads) / len(loads):5.1f}  {seen}", flush=True)
        # Leave the repository and the working copy whole for the next run with --keep.
        if os.path.exists(os.path.join(work, ".repair-ready")):
            run_quiet([kovra, "repair", "run", "@0"], tree)
        remove_drivers()
        run_quiet([kovra, "restore", "@0"], tree)
    finally:
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
