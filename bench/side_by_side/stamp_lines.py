#!/usr/bin/env python3
"""Follows a growing text file and writes each new line to OUT behind the monotonic time at which
it was seen (polled every millisecond), for the latency scenario of run.sh.

    stamp_lines.py FILE OUT
"""
import sys
import time


def main():
    path, out_path = sys.argv[1], sys.argv[2]
    with open(path, "r", errors="replace") as f, open(out_path, "w") as out:
        f.seek(0, 2)
        pending = ""
        while True:
            chunk = f.readline()
            if not chunk:
                time.sleep(0.001)
                continue
            pending += chunk
            if pending.endswith("\n"):
                out.write(f"{time.monotonic():.6f} {pending}")
                out.flush()
                pending = ""


if __name__ == "__main__":
    main()
