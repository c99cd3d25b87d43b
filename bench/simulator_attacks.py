#!/usr/bin/env python3
"""The simulated peers under a peer that misbehaves, measured from outside.

Runs each simulator of the folder (build/tools) with its default settings, makes one attack per
row, and prints what the simulator held (its peak memory above its start, VmHWM, and its
descriptors), the CPU it spent, and how long a well-behaved client waited meanwhile (its
slowest exchange; "none" when it was not served within --patience seconds).

    bench/simulator_attacks.py build/tools
    bench/simulator_attacks.py build/tools --rows dialer-endless,arc-sources
"""

import argparse
import os
import select
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time

from panelsim_flood import LOGIN, PASSWORD, cpu_seconds, descriptors, receive_answers, receive_until, rss_kib

QUERY = b'<QUERY type="MSN_LIST"/>'
DIALER_DATA = b'<REQUEST type="data"><MSN>5</MSN><DATA>BIwA</DATA></REQUEST>'
PING = bytes([2, 0, 0, 0, 0, 1]) + struct.pack("<HH", 0x1234, 0) + bytes([7, 0])


class Simulator:
    def __init__(self, path, arguments):
        self.process = subprocess.Popen([path] + arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.ports = [int(p) for p in self.process.stdout.readline().split()[1:]]
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        self.start_kib = rss_kib(self.process.pid, "VmHWM")

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def descriptors(self):
        return descriptors(self.process.pid)

    def cpu_seconds(self):
        return cpu_seconds(self.process.pid)

    def peak_above_start(self):
        return rss_kib(self.process.pid, "VmHWM") - self.start_kib

    def stop(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


def connect(port, receive_buffer=0, blocking=True):
    sock = socket.socket()
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.setblocking(blocking)
    try:
        sock.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    return sock


def exchange(sock, request, until, timeout):
    """The seconds until the text came after the request; None past the timeout."""
    start = time.monotonic()
    sock.sendall(request)
    if receive_until(sock, lambda data: until in data, start + timeout) is None:
        return None
    return time.monotonic() - start


def panel_login(sock, timeout, password=False):
    sock.sendall(LOGIN + (PASSWORD if password else b""))
    return receive_answers(sock, 2 if password else 1, time.monotonic() + timeout) is not None


class Probe:
    """A well-behaved client's exchange, every interval while the attack goes on."""

    def __init__(self, exchange_once, interval=0.25):
        self.waits = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(exchange_once, interval), daemon=True)
        self.thread.start()

    def _run(self, exchange_once, interval):
        while not self.stopped.is_set():
            try:
                self.waits.append(exchange_once())
            except OSError:
                self.waits.append(None)
            self.stopped.wait(interval)

    def stop(self):
        self.stopped.set()
        self.thread.join()
        if not self.waits:
            return "no exchange"
        if None in self.waits:
            return f"not served {self.waits.count(None)} of {len(self.waits)}"
        return f"slowest {max(self.waits) * 1000:.0f} ms of {len(self.waits)}"


def pump(socks, data, seconds):
    """Sends the data on the sockets, without blocking, for the seconds; the bytes taken."""
    end = time.monotonic() + seconds
    sent = 0
    while time.monotonic() < end:
        for sock in socks:
            try:
                sent += sock.send(data)
            except (BlockingIOError, OSError):
                pass
        select.select([], socks, [], 0.05)
    return sent


def panel_strangers(tools, options):
    sim = Simulator(f"{tools}/panelsim", ["--enc-port", "0", "--plain-port", "0", "--live-period", "0",
                                          "--no-announce"])
    good = connect(sim.ports[1])
    panel_login(good, options.patience, True)
    links = [connect(sim.ports[1], 4096, False) for _ in range(options.links)]
    probe = Probe(lambda: exchange(good, QUERY, b"</RESULT>", options.patience))
    pump(links, QUERY * 2800, options.seconds)
    served = probe.stop()
    return sim, links + [good], (f"{options.links} links not logged in ask and never read: the logged-in link "
                                 f"{served}")


def new_panel_login(sim, timeout):
    with connect(sim.ports[1]) as sock:
        start = time.monotonic()
        return time.monotonic() - start if panel_login(sock, timeout) else None


def panel_idle(tools, options):
    sim = Simulator(f"{tools}/panelsim", ["--enc-port", "0", "--plain-port", "0", "--live-period", "0",
                                          "--no-announce"])
    good = connect(sim.ports[1])
    panel_login(good, options.patience, True)
    links = [connect(sim.ports[1], 0, False) for _ in range(400)]
    probe = Probe(lambda: exchange(good, QUERY, b"</RESULT>", options.patience))
    time.sleep(1)
    held_at_1s = sim.descriptors()
    time.sleep(11)
    served = probe.stop()
    fresh = new_panel_login(sim, options.patience)
    fresh_text = "not served" if fresh is None else f"{fresh * 1000:.0f} ms"
    return sim, links + [good], (f"400 idle links: {held_at_1s} descriptors after 1 s, {sim.descriptors()} after "
                                 f"12 s; the logged-in link {served}; a new link's login {fresh_text}")


def panel_blank_upload(tools, options):
    sim = Simulator(f"{tools}/panelsim", ["--enc-port", "0", "--plain-port", "0", "--live-period", "0",
                                          "--no-announce", "--upload-timeout", "3000"])
    uploading = connect(sim.ports[1])
    panel_login(uploading, options.patience, True)
    exchange(uploading, b'<CONFIG><REMOVE class="SYSTEM" id="1"/></CONFIG>', b"</RESULT>", options.patience)
    other = connect(sim.ports[1])
    panel_login(other, options.patience, True)
    busy = 0
    tries = 0
    start = time.monotonic()
    ended = None
    for _ in range(10):
        try:
            uploading.sendall(b" ")
        except OSError:
            pass
        time.sleep(1.5)
        if ended is None and any(line.startswith("upload quiet") for line in sim.lines):
            ended = time.monotonic() - start
    for _ in range(5):
        tries += 1
        other.sendall(b'<CONFIG><REMOVE class="AREA" id="7"/></CONFIG>')
        answer = receive_answers(other, 1, time.monotonic() + options.patience) or b""
        busy += b'errorcode="-5"' in answer
    return sim, [uploading, other], (f"a blank every 1.5 s for 15 s, upload time-out 3 s: upload "
                                     f"{'never ended' if ended is None else f'ended within {ended:.1f} s'}; the other link refused busy "
                                     f"{busy} of {tries}")


def dialer(tools):
    return Simulator(f"{tools}/dialersim", ["0"])


def dialer_probe(sim, options):
    good = connect(sim.ports[0])
    return good, Probe(lambda: exchange(good, DIALER_DATA, b"</RESPONSE>", options.patience))


def dialer_endless(tools, options):
    sim = dialer(tools)
    good, probe = dialer_probe(sim, options)
    sock = connect(sim.ports[0])
    sock.sendall(b'<REQUEST type="data"><MSN>1</MSN><DATA>')
    sock.setblocking(False)
    sent = pump([sock], b"A" * 65536, options.seconds)
    served = probe.stop()
    return sim, [sock, good], (f"one request that never ends, {options.seconds:.0f} s: {sent / 2**20:.1f} MiB "
                               f"taken; the other client {served}")


def dialer_silent(tools, options):
    sim = dialer(tools)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = [connect(port, 0, False) for _ in range(4)]
    reader = connect(sim.ports[0], 4096, False)
    caller = connect(sim.ports[0])
    good, probe = dialer_probe(sim, options)
    caller.sendall(f'<REQUEST type="connect"><MSN>1</MSN><IP>127.0.0.1</IP><PORTNR>{port}</PORTNR></REQUEST>'
                   .encode())
    pump([reader], DIALER_DATA * 1000, options.seconds)
    served = probe.stop()
    return sim, [listener, reader, caller, good] + fillers, (f"a client that never reads and a call to a full "
                                                            f"accept queue: the other client {served}")


def tls_relay(tools, options):
    folder = tempfile.mkdtemp()
    cert, key = f"{folder}/relay.pem", f"{folder}/relay.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-subj", "/CN=relay", "-days", "1"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    target = socket.socket()
    target.bind(("127.0.0.1", 0))
    target.listen(128)
    sim = Simulator(f"{tools}/tlsrelay", [cert, key, "127.0.0.1", str(target.getsockname()[1]), "0"])
    # One after the other, each connected before the next, as a slow attacker's would be.
    links = []
    for _ in range(options.tls_links):
        links.append(connect(sim.ports[0], 0, False))
        select.select([], [links[-1]], [], options.patience)
        time.sleep(0.005)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE

    def handshake():
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", sim.ports[0]), timeout=options.patience) as sock:
                with context.wrap_socket(sock):
                    return time.monotonic() - start
        except OSError:
            return None

    probe = Probe(handshake)
    time.sleep(options.seconds)
    served = probe.stop()
    return sim, links + [target], f"{options.tls_links} idle TCP links: a TLS client {served}"


def arc_sources(tools, options):
    sim = Simulator(f"{tools}/arcsim", ["--port", "0", "--port2", "0", "--key", "a" * 64])

    def ping():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            start = time.monotonic()
            sock.sendto(PING, ("127.0.0.1", sim.ports[0]))
            return time.monotonic() - start if select.select([sock], [], [], options.patience)[0] else None

    probe = Probe(ping)
    most = 0
    for i in range(options.sources):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.sendto(PING, ("127.0.0.1", sim.ports[0]))
        if i % 500 == 499:
            time.sleep(0.02)
            most = max(most, sim.descriptors())
    served = probe.stop()
    return sim, [], f"datagrams from {options.sources} source ports: {most} descriptors at most; pings {served}"


ROWS = {
    "panel-strangers": panel_strangers,
    "panel-idle": panel_idle,
    "panel-blank-upload": panel_blank_upload,
    "dialer-endless": dialer_endless,
    "dialer-silent": dialer_silent,
    "tls-idle": tls_relay,
    "arc-sources": arc_sources,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tools", help="the folder of the simulators (build/tools)")
    parser.add_argument("--rows", default=",".join(ROWS), help="which rows, comma-separated")
    parser.add_argument("--links", type=int, default=100, help="panel-strangers: links")
    parser.add_argument("--tls-links", type=int, default=80, help="tls-idle: links")
    parser.add_argument("--seconds", type=float, default=5.0, help="how long a sending attack goes on")
    parser.add_argument("--sources", type=int, default=40000, help="arc-sources: source ports")
    parser.add_argument("--patience", type=float, default=10.0, help="seconds a client waits")
    options = parser.parse_args()
    for name in options.rows.split(","):
        cpu_start = time.monotonic()
        sim, socks, line = ROWS[name](options.tools, options)
        wall = time.monotonic() - cpu_start
        print(f"{name}: {line}; peak {sim.peak_above_start() / 1024:.1f} MiB above start, "
              f"{sim.descriptors()} descriptors, {sim.cpu_seconds():.2f} s CPU in {wall:.1f} s", flush=True)
        for sock in socks:
            sock.close()
        sim.stop()


if __name__ == "__main__":
    main()
