#!/usr/bin/env python3
"""Reduces a finding of the alarm soak to the fewest failed calls that still give it.

    tools/alarmsoak/reduce.py <alarmsoak> <rounds> <seed> <percent> <writes|names> <count> [from]

Runs the soak once with its random failures, listing them, then leaves out failures (halves,
quarters, ... then one at a time) as long as the named count ("lost", "acknowledged back",
"refused back", "shared references", "counter back", "duplicated", ...) stays above 0 at the
end of the rounds (or reaches the least given as "lost>=59"). With from, the failures of the
rounds before that one stay (a finding of a long run then needs fewer trials). Prints the
failures left, as ALARMSOAK_FAIL takes them; run the soak with them and trace to see the steps.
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
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as folder:
        if failures is not None:
            listing = os.path.join(folder, "failures")
            with open(listing, "w") as f:
                f.write(" ".join(failures))
            env["ALARMSOAK_FAIL"] = "@" + listing
        store = os.path.join(folder, "store")
        out = subprocess.run([soak, store] + args, env=env, capture_output=True, text=True).stdout
    listed = [line.split()[1] for line in out.splitlines() if line.startswith("failed ")]
    return out.splitlines()[-1] if out else "", listed


def count(line, name):
    found = re.search(r"(?:^|[;,] )" + re.escape(name) + r" (\d+)", line)
    return int(found.group(1)) if found else 0


def main():
    if len(sys.argv) not in (7, 8):
        print(__doc__)
        return 2
    soak, rounds, seed, percent, calls, name = sys.argv[1:7]
    name, _, least = name.partition(">=")
    least = int(least) if least else 1
    first = int(sys.argv[7]) if len(sys.argv) == 8 else 0
    args = [rounds, seed, percent, calls]
    line, listed = run(soak, args)
    if count(line, name) < least:
        print("no %s in: %s" % (name, line))
        return 1
    kept = [f for f in listed if int(f.split(":")[0]) < first]
    failures = [f for f in listed if int(f.split(":")[0]) >= first]
    parts = 2
    while len(failures) >= 2:
        size = max(1, len(failures) // parts)
        chunks = [failures[i:i + size] for i in range(0, len(failures), size)]
        for chunk in chunks:
            rest = [f for f in failures if f not in chunk]
            if count(run(soak, args, kept + rest)[0], name) >= least:
                failures = rest
                parts = max(parts - 1, 2)
                break
        else:
            if size == 1:
                break
            parts = min(len(failures), parts * 2)
    print(run(soak, args, kept + failures)[0])
    print(" ".join(failures) + ("  (and every failure of the rounds before %d)" % first if first else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
