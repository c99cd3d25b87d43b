#!/usr/bin/env python3
"""panelsim under clients that ask and never read, measured from outside.

Starts panelsim on free loopback ports with an event log of --events entries, logs in
--clients links that each send --segments segments of --queries event-log queries (about
5,000 bytes for 100) and read none of the answers, and meanwhile, every --probe-ms, opens a
new link and times its LOGIN from send to answer. It prints the links panelsim dropped and the
queue each held at the drop, panelsim's resident memory (peak sampled and VmHWM) and the
LOGIN waits.

    bench/panelsim_flood.py build/tools/panelsim --events 20000 --clients 1 --segments 1
    bench/panelsim_flood.py build/tools/panelsim --events 300 --clients 20 --segments 50
"""

import argparse
import os
import re
import select
import socket
import statistics
import subprocess
import threading
import time

LOGIN = b"<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>"
PASSWORD = b"<PASSWORD>5203</PASSWORD>"
QUERY = b'<QUERY type="LOGENTRY" id="0" from="0" count="0"/>'
ANSWER_END = re.compile(rb"</RESULT>|<RESULT[^>]*/>")


def receive_until(sock, done, deadline):
    """What came until done(what came) holds; None past the deadline (time.monotonic) or on a close."""
    data = b""
    while not done(data):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            return None
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data


def receive_answers(sock, count, deadline):
    """What came until count answers ended; None past the deadline (time.monotonic) or on a close."""
    return receive_until(sock, lambda data: len(ANSWER_END.findall(data)) >= count, deadline)


def read_answers(sock, count, timeout):
    """Reads until count answers ended; the seconds it took, None on a timeout or close."""
    start = time.monotonic()
    if receive_answers(sock, count, start + timeout) is None:
        return None
    return time.monotonic() - start


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def rss_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("panelsim")
    parser.add_argument("--events", type=int, default=300)
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--queries", type=int, default=100, help="queries per segment")
    parser.add_argument("--segments", type=int, default=50, help="segments each client sends")
    parser.add_argument("--seconds", type=float, default=20.0, help="how long the clients send")
    parser.add_argument("--probe-ms", type=int, default=250)
    parser.add_argument("--probe-timeout", type=float, default=60.0)
    options = parser.parse_args()

    panel = subprocess.Popen(
        [options.panelsim, "--enc-port", "0", "--plain-port", "0", "--live-period", "0", "--events",
         str(options.events)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    first = panel.stdout.readline().decode()
    port = int(first.split()[2])
    drops = []
    log_lines = [0]

    def read_log():
        for raw in panel.stdout:
            log_lines[0] += 1
            line = raw.decode(errors="replace").strip()
            if line.startswith("dropped: "):
                drops.append(int(line.split()[1]))

    threading.Thread(target=read_log, daemon=True).start()

    def logged_in():
        sock = connect(port)
        read_answers(sock, 1, 10)  # PROT_VERSION
        sock.sendall(LOGIN)
        read_answers(sock, 1, 10)
        sock.sendall(PASSWORD)
        read_answers(sock, 1, 10)
        return sock

    clients = [logged_in() for _ in range(options.clients)]
    for sock in clients:
        sock.setblocking(False)
    segment = QUERY * options.queries

    peak = [0]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], rss_kib(panel.pid, "VmRSS"))
            time.sleep(0.05)

    threading.Thread(target=sample, daemon=True).start()

    waits = []
    failed = [0]

    def probe():
        while not stop.is_set():
            try:
                sock = connect(port)
                if read_answers(sock, 1, options.probe_timeout) is None:
                    failed[0] += 1
                else:
                    start = time.monotonic()
                    sock.sendall(LOGIN)
                    took = read_answers(sock, 1, options.probe_timeout)
                    if took is None:
                        failed[0] += 1
                    else:
                        waits.append(time.monotonic() - start)
                sock.close()
            except OSError:
                failed[0] += 1
            time.sleep(options.probe_ms / 1000)

    prober = threading.Thread(target=probe, daemon=True)
    prober.start()

    sent = [0] * len(clients)
    pending = [b""] * len(clients)
    end = time.monotonic() + options.seconds
    while time.monotonic() < end:
        busy = False
        for i, sock in enumerate(clients):
            if sock is None:
                continue
            if not pending[i] and sent[i] < options.segments:
                pending[i] = segment
                sent[i] += 1
            if not pending[i]:
                continue
            busy = True
            try:
                n = sock.send(pending[i])
                pending[i] = pending[i][n:]
            except BlockingIOError:
                pass
            except OSError:
                clients[i] = None
        if not busy:
            time.sleep(0.01)
        else:
            time.sleep(0.001)
    stop.set()
    prober.join(options.probe_timeout + 5)
    hwm = rss_kib(panel.pid, "VmHWM")
    panel.stdin.write(b"quit\n")
    panel.stdin.close()
    panel.wait(30)
    for sock in clients:
        if sock is not None:
            sock.close()

    print(f"events {options.events}, clients {options.clients} x {options.segments} segments of "
          f"{options.queries} queries ({len(segment)} bytes) over {options.seconds:.0f} s")
    print(f"segments sent: {sum(sent)}; panelsim log lines: {log_lines[0]}")
    if drops:
        print(f"dropped links: {len(drops)}, queue at drop: min {min(drops) / 2**20:.1f} MiB, "
              f"max {max(drops) / 2**20:.1f} MiB")
    else:
        print("dropped links: 0")
    print(f"RSS: peak sampled {peak[0] / 1024:.1f} MiB, VmHWM {hwm / 1024:.1f} MiB")
    if waits:
        ordered = sorted(waits)
        p95 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]
        print(f"new LOGIN answered: {len(waits)} probes, median {statistics.median(waits) * 1000:.1f} ms, "
              f"95th percentile {p95 * 1000:.1f} ms, max {max(waits) * 1000:.1f} ms; "
              f"{failed[0]} without an answer in {options.probe_timeout:.0f} s")
    else:
        print(f"new LOGIN answered: none; {failed[0]} without an answer in {options.probe_timeout:.0f} s")


if __name__ == "__main__":
    main()
