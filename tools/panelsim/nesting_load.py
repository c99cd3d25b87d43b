#!/usr/bin/env python3
"""Deeply nested XML from a client that has not logged in, against panelsim, from outside.

For each depth: starts panelsim on free loopback ports with its sample configuration, times a good
LOGIN on a quiet panel, then sends N nested start tags and their end tags on one plain link
without logging in, and while those bytes are read, times good LOGINs on other links, one after
another. Prints the longest wait of those, the CPU panelsim spent meanwhile (user + system, from
/proc/PID/stat) and the time until panelsim had read the whole nest.

    tools/panelsim/nesting_load.py build/tools/panelsim [DEPTH ...]    (default 255 50000 200000)

A nest shallower than 200000 levels is sent again and again, to about as many bytes (1.4 MB).
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

LOGIN = b"<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>"
TICKS = os.sysconf("SC_CLK_TCK")
STREAM = 1_400_000


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Panel:
    def __init__(self, panelsim, folder):
        panel = os.path.join(folder, "panel.xml")
        subprocess.run([panelsim, "--write-sample", panel], check=True)
        self.process = subprocess.Popen(
            [panelsim, "--enc-port", "0", "--plain-port", "0", "--config", panel, "--save", panel],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        if first[:1] != ["listening"]:
            raise SystemExit(f"panelsim did not start: {first}")
        self.port = int(first[2])
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def login_wait(port):
    """Seconds from sending LOGIN to the end of its answer."""
    with socket.create_connection(("127.0.0.1", port)) as link:
        link.settimeout(120)
        started = time.monotonic()
        link.sendall(LOGIN)
        answer = b""
        # The panel may announce its protocol version first.
        while b'type="LOGIN"' not in answer or not answer.endswith(b"</RESULT>"):
            piece = link.recv(4096)
            if not piece:
                raise SystemExit("panelsim closed the link before it answered LOGIN")
            answer += piece
        if b'type="LOGIN" errorcode="0"' not in answer:
            raise SystemExit(f"LOGIN refused: {answer!r}")
        return time.monotonic() - started


def measure(panelsim, depth):
    with tempfile.TemporaryDirectory() as folder:
        panel = Panel(panelsim, folder)
        quiet = login_wait(panel.port)
        logged = len(panel.lines)
        nest = b"<A>" * depth + b"</A>" * depth
        # A shallow nest comes again and again, to as many bytes as the deepest.
        hostile = nest * max(1, STREAM // len(nest))
        cpu_before = cpu_seconds(panel.process.pid)
        started = time.monotonic()
        first_sent = threading.Event()

        def send():
            with socket.create_connection(("127.0.0.1", panel.port)) as link:
                for at in range(0, len(hostile), 65536):
                    link.sendall(hostile[at:at + 65536])
                    first_sent.set()
                link.shutdown(socket.SHUT_WR)
                while link.recv(65536):
                    pass

        def nest_read():
            # The nest's link is logged closed, with every byte of it received, once panelsim
            # has read all of it.
            return any(line.startswith("closed ") and line.endswith(f" {len(hostile)}")
                       for line in panel.lines[logged:])

        sender = threading.Thread(target=send)
        sender.start()
        first_sent.wait()
        # Good LOGINs one after another while the nest is read: the longest wait counts.
        waits = []
        while not waits or not nest_read():
            waits.append(login_wait(panel.port))
        sender.join()
        elapsed = time.monotonic() - started
        cpu = cpu_seconds(panel.process.pid) - cpu_before
        panel.stop()
        print(f"depth {depth} x{len(hostile) // len(nest)}: {len(hostile)} bytes; good LOGIN {quiet * 1000:.1f} ms quiet, "
              f"at most {max(waits) * 1000:.1f} ms in {len(waits)} while the nest was read; "
              f"panelsim CPU {cpu:.2f} s, {elapsed:.2f} s until the nest's link closed")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    depths = [int(arg) for arg in sys.argv[2:]] or [255, 50000, 200000]
    for depth in depths:
        measure(sys.argv[1], depth)


if __name__ == "__main__":
    main()
