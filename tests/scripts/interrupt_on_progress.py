#!/usr/bin/env python3
"""Runs a program and interrupts it as soon as it writes its first progress line.

usage: interrupt_on_progress.py ACTION[,ACTION...][:N] MARKER PROGRAM [ARGS...]

MARKER may list several texts separated by "|": any of them counts. "cancel" writes the line
"cancel" to the program's standard input (the cancel protocol of kovra); "kill", "term" and "hup"
send SIGKILL, SIGTERM and SIGHUP. Several actions are taken one after the other at once. With
":N" they are taken at the N-th line holding a marker instead of the first. The script waits for
the program to end and prints "exit=<code>" (a negative code is the killing signal), then the
program's standard error.
"""
import os
import signal
import subprocess
import sys

actions, _, nth = sys.argv[1].partition(":")
actions, nth = actions.split(","), int(nth or "1")
markers, program = sys.argv[2].encode().split(b"|"), sys.argv[3:]
signals = {"kill": signal.SIGKILL, "term": signal.SIGTERM, "hup": signal.SIGHUP}
child = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
seen = b""
interrupted = False
while True:
    chunk = os.read(child.stderr.fileno(), 4096)
    if not chunk:
        break
    seen += chunk
    lines = [line for line in seen.split(b"\n") if any(m in line for m in markers)]
    if not interrupted and len(lines) >= nth:
        interrupted = True
        for action in actions:
            if action in signals:
                child.send_signal(signals[action])
            else:
                child.stdin.write(b"cancel\n")
                child.stdin.flush()
code = child.wait()
print(f"exit={code}")
print(f"interrupted={interrupted}")
sys.stdout.write(seen.decode("utf-8", "replace"))
