#!/usr/bin/env python3
"""Reduces a finding of the alarm soak to the fewest failed calls that still give it.

    tools/alarmsoak/reduce.py <alarmsoak> <rounds> <seed> <percent> <writes|names> <count>

Runs the soak once with its random failures, listing them, then leaves out failures (halves,
quarters, ... then one at a time) as long as the named count ("lost", "acknowledged back",
"refused back", "shared references", "counter back", "duplicated", ...) stays above 0 at the
end of the rounds. Prints the failures left, as ALARMSOAK_FAIL takes them; run the soak with
them and trace to see the steps.
"""
import os
import re
import subprocess
import sys
import tempfile


def run(soak, args, failures=None):
    env = dict(os.environ)
    env.pop("ALARMSOAK_FAIL", None)
    env["ALARMSOAK_LIST"] = "1"
    if failures is not None:
        env["ALARMSOAK_FAIL"] = " ".join(failures)
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as folder:
        out = subprocess.run([soak, folder] + args, env=env, capture_output=True, text=True).stdout
    listed = [line.split()[1] for line in out.splitlines() if line.startswith("failed ")]
    return out.splitlines()[-1] if out else "", listed


def count(line, name):
    found = re.search(r"(?:^|[;,] )" + re.escape(name) + r" (\d+)", line)
    return int(found.group(1)) if found else 0


def main():
    if len(sys.argv) != 7:
        print(__doc__)
        return 2
    soak, rounds, seed, percent, calls, name = sys.argv[1:]
    args = [rounds, seed, percent, calls]
    line, failures = run(soak, args)
    if count(line, name) == 0:
        print("no %s in: %s" % (name, line))
        return 1
    parts = 2
    while len(failures) >= 2:
        size = max(1, len(failures) // parts)
        chunks = [failures[i:i + size] for i in range(0, len(failures), size)]
        for chunk in chunks:
            rest = [f for f in failures if f not in chunk]
            if count(run(soak, args, rest)[0], name) > 0:
                failures = rest
                parts = max(parts - 1, 2)
                break
        else:
            if size == 1:
                break
            parts = min(len(failures), parts * 2)
    print(run(soak, args, failures)[0])
    print(" ".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
