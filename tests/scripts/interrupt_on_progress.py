#!/usr/bin/env python3
"""Runs a program and interrupts it as soon as it writes its first progress line.

usage: interrupt_on_progress.py cancel|kill MARKER PROGRAM [ARGS...]

MARKER may list several texts separated by "|": any of them counts. "cancel" writes the line
"cancel" to the program's standard input (the cancel protocol of kovra); "kill" sends SIGKILL.
The script waits for the program to end and prints "exit=<code>" (a negative code is the killing
signal), then the program's standard error.
"""
import os
import signal
import subprocess
import sys

action, markers, program = sys.argv[1], sys.argv[2].encode().split(b"|"), sys.argv[3:]
child = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
seen = b""
interrupted = False
while True:
    chunk = os.read(child.stderr.fileno(), 4096)
    if not chunk:
        break
    seen += chunk
    if not interrupted and any(marker in seen for marker in markers):
        interrupted = True
        if action == "kill":
            child.send_signal(signal.SIGKILL)
        else:
            child.stdin.write(b"cancel\n")
            child.stdin.flush()
code = child.wait()
print(f"exit={code}")
print(f"interrupted={interrupted}")
sys.stdout.write(seen.decode("utf-8", "replace"))
