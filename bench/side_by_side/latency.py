#!/usr/bin/env python3
"""Latency of the square scenario: for every "change T" line of CHANGES, the first update seen
after T in UPDATES (lines "update T" or "T update ..."); prints "MEDIAN_MS MAX_MS COUNT", or
"- - 0" when no change was matched.

    latency.py CHANGES UPDATES
"""
import statistics
import sys


def times(path, word):
    found = []
    with open(path, errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0] == word:
                found.append(float(parts[1]))
            elif len(parts) >= 2 and parts[1] == word:
                found.append(float(parts[0]))
    return sorted(found)


def main():
    changes = times(sys.argv[1], "change")
    updates = times(sys.argv[2], "update")
    delays = []
    for c in changes:
        later = [u for u in updates if u > c]
        if later:
            delays.append((later[0] - c) * 1000)
    if not delays:
        print("- - 0")
        return
    print(f"{statistics.median(delays):.1f} {max(delays):.1f} {len(delays)}")


if __name__ == "__main__":
    main()
