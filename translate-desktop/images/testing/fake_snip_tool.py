#!/usr/bin/python3
"""A stand-in for the desktop's region-capture tool, for the tests. Run directly, never through a shell.

fake_snip_tool.py MODE [FILE]    (FILE may come as --file=FILE)
  png      a 100 x 60 picture, to FILE when given, else to standard output
  exit1    writes an error line and exits 1
  empty    exits 0 without a picture
  garbage  bytes that are no picture
  bomb     a PNG header claiming 60000 x 60000 pixels
  hang     ignores SIGTERM and never ends

Installed under a real tool's name (maim, flameshot, ...), it takes that tool's arguments: the mode comes from
FAKE_SNIP_MODE (png when unset) and the file follows -f or -o.
"""
import os
import signal
import struct
import sys
import time
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    if os.path.basename(sys.argv[0]) == "fake_snip_tool.py":
        mode = sys.argv[1]
        target = sys.argv[2] if len(sys.argv) > 2 else None
        if target and target.startswith("--file="):
            target = target[len("--file="):]
    else:
        mode = os.environ.get("FAKE_SNIP_MODE", "png")
        args = sys.argv[1:]
        flags = [i for i, a in enumerate(args[:-1]) if a in ("-f", "-o")]
        target = args[flags[0] + 1] if flags else None
    with open(os.path.join(os.environ.get("FAKE_SNIP_LOG_DIR", "/nonexistent"), "pid"), "w") if os.environ.get(
            "FAKE_SNIP_LOG_DIR") else open(os.devnull, "w") as log:
        log.write(str(os.getpid()))
    if mode == "exit1":
        sys.stderr.write("cannot grab the pointer\n")
        return 1
    if mode == "empty":
        return 0
    if mode == "hang":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        while True:
            time.sleep(1)
    data = {"png": lambda: png(100, 60, (200, 30, 30)),
            "garbage": lambda: b"not a picture at all" * 10,
            "bomb": lambda: png(1, 1, (0, 0, 0))[:16] + struct.pack(">IIBBBBB", 60000, 60000, 8, 2, 0, 0, 0)
            + b"\x00" * 40}[mode]()
    if target:
        with open(target, "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)
    return 0


sys.exit(main())
