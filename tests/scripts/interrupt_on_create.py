#!/usr/bin/env python3
"""Runs a program and interrupts it as soon as it creates an entry directly in a given folder.

usage: interrupt_on_create.py cancel|kill FOLDER PROGRAM [ARGS...]

FOLDER must exist before the program starts; the script watches it with inotify, so the moment
is the creation itself, not a progress line that a display may hold back. "cancel" writes the
line "cancel" to the program's standard input (the cancel protocol of kovra); "kill" sends
SIGKILL. The script waits for the program to end and prints "exit=<code>" (a negative code is the
killing signal), "interrupted=<True|False>", then the program's standard error.
"""
import ctypes
import os
import select
import signal
import subprocess
import sys

IN_CREATE = 0x00000100
IN_MOVED_TO = 0x00000080

action, folder, program = sys.argv[1], sys.argv[2], sys.argv[3:]
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(os.O_CLOEXEC)
if watch < 0 or libc.inotify_add_watch(watch, os.fsencode(folder), IN_CREATE | IN_MOVED_TO) < 0:
    sys.exit(f"cannot watch {folder}: {os.strerror(ctypes.get_errno())}")

child = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
seen = b""
interrupted = False
stderr_open = True
while stderr_open:
    readable, _, _ = select.select([child.stderr] + ([] if interrupted else [watch]), [], [])
    if watch in readable:
        os.read(watch, 4096)
        interrupted = True
        if action == "kill":
            child.send_signal(signal.SIGKILL)
        else:
            child.stdin.write(b"cancel\n")
            child.stdin.flush()
    if child.stderr in readable:
        chunk = os.read(child.stderr.fileno(), 4096)
        stderr_open = bool(chunk)
        seen += chunk
code = child.wait()
print(f"exit={code}")
print(f"interrupted={interrupted}")
sys.stdout.write(seen.decode("utf-8", "replace"))
