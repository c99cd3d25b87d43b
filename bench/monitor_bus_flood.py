#!/usr/bin/env python3
"""The program's debug console, its second start and bussim --serve under misbehaving links,
measured from outside.

idle:  starts WinVyn offscreen (its own data and runtime folders, descriptor limit --nofile),
       logs a terminal in to the debug console, then opens --links links that never log in and
       keeps them for --seconds. It prints the links the program closed, its descriptors and
       resident memory, the logged-in terminal's answer time meanwhile, and how long a second
       start took to end afterwards, with the running copy going and with it stopped (SIGSTOP).
guess: the same program with --links guessers at once for --seconds: each connects (from a new
       address of 127.0.0.0/8 with --fresh-addresses), sends the user name and a wrong password
       and waits for the close, then connects again. It prints the refusals a second (a close a
       second or more after the password) and the links closed sooner, unheard.
bus:   bussim --serve with one admitted client streaming zero bytes for --seconds. It prints
       bussim's resident memory, the answer time of a device-list request sent after the
       stream, and bussim's CPU time in the --seconds after it.

    bench/monitor_bus_flood.py idle build/winvyn/WinVyn --links 1045 --seconds 15
    bench/monitor_bus_flood.py guess build/winvyn/WinVyn --links 200 --seconds 10 --fresh-addresses
    bench/monitor_bus_flood.py bus build/tools/bussim --seconds 15
"""

import argparse
import itertools
import os
import resource
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time

from panelsim_flood import cpu_seconds, descriptors, receive_until, rss_kib

USER = b"admin"
PASSWORD = b"s3cret"
MAIN_MENU_END = b"Your choice : "


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def read_until(sock, text, timeout):
    """The seconds until text came; None on a close or past the timeout."""
    start = time.monotonic()
    if receive_until(sock, lambda data: text in data, start + timeout) is None:
        return None
    return time.monotonic() - start


def closed(sock):
    """Whether the peer closed the link, without waiting."""
    try:
        while True:
            chunk = sock.recv(4096, socket.MSG_DONTWAIT)
            if not chunk:
                return True
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True
    except OSError:
        return False


def peer(sock):
    try:
        return sock.getpeername()
    except OSError:
        return None


class Program:
    """WinVyn offscreen with a debug console user, in folders of its own."""

    def __init__(self, path, nofile):
        self.path = path
        self.folder = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.folder.name, "data")
        self.runtime = os.path.join(self.folder.name, "runtime")
        os.makedirs(self.data)
        os.makedirs(self.runtime, mode=0o700)
        self.port = free_port()
        with open(os.path.join(self.data, "config.txt"), "w") as config:
            config.write(f"MONITOR_PORT {self.port}\nMONITOR_USER admin\nMONITOR_PASSWORD s3cret\n")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime)
        limit = (nofile, nofile)
        self.process = self.start(lambda: resource.setrlimit(resource.RLIMIT_NOFILE, limit))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise SystemExit("the debug console did not open")

    def start(self, preexec=None):
        return subprocess.Popen([self.path, "--data-folder", self.data], env=self.env, preexec_fn=preexec,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log_in(self, source="127.0.0.1"):
        sock = socket.socket()
        sock.bind((source, 0))
        sock.connect(("127.0.0.1", self.port))
        sock.sendall(USER + b"\r\n")
        time.sleep(0.05)
        sock.sendall(PASSWORD + b"\r\n")
        if read_until(sock, MAIN_MENU_END, 30) is None:
            raise SystemExit("the terminal could not log in")
        return sock

    def second_start(self, timeout):
        """Seconds until a second start ended; None when it had not after the timeout."""
        start = time.monotonic()
        second = self.start()
        try:
            second.wait(timeout)
            return time.monotonic() - start
        except subprocess.TimeoutExpired:
            second.kill()
            second.wait()
            return None

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.folder.cleanup()


def answer_time(watcher):
    """The logged-in terminal's version page and way back: seconds, None without an answer in 10 s."""
    start = time.monotonic()
    watcher.sendall(b"v")
    if read_until(watcher, b"continue...", 10) is None:
        return None
    watcher.sendall(b"x")
    if read_until(watcher, MAIN_MENU_END, 10) is None:
        return None
    return time.monotonic() - start


def idle(options):
    program = Program(options.program, options.nofile)
    pid = program.process.pid
    watcher = program.log_in()
    start_rss = rss_kib(pid, "VmRSS")
    links = []
    for _ in range(options.links):
        # Not waited for: past the program's descriptor limit a connect stays in its backlog.
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", program.port))
        links.append(sock)
    waits = []
    most = 0
    end = time.monotonic() + options.seconds
    while time.monotonic() < end:
        most = max(most, descriptors(pid))
        waits.append(answer_time(watcher))
        time.sleep(0.25)
    shut = sum(closed(sock) for sock in links)
    unconnected = sum(sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0 or not peer(sock) for sock in links)
    print(f"{options.links} idle links over {options.seconds:.0f} s, descriptor limit {options.nofile}")
    print(f"closed by the program {shut} of {len(links)}; never connected {unconnected}")
    print(f"descriptors: most {most}, at the end {descriptors(pid)}")
    print(f"RSS {start_rss / 1024:.1f} -> {rss_kib(pid, 'VmRSS') / 1024:.1f} MiB, "
          f"VmHWM {rss_kib(pid, 'VmHWM') / 1024:.1f} MiB")
    answered = [w for w in waits if w is not None]
    print(f"logged-in terminal: {len(answered)} of {len(waits)} answered, "
          f"max {max(answered, default=0) * 1000:.0f} ms")
    for stopped in (False, True):
        # A running copy that hangs: stopped, it takes no connection and answers nothing.
        if stopped:
            program.process.send_signal(signal.SIGSTOP)
        took = program.second_start(options.second_timeout)
        if stopped:
            program.process.send_signal(signal.SIGCONT)
        print(f"second start{' (running copy stopped)' if stopped else ''}: " +
              (f"ended after {took:.2f} s" if took is not None else
               f"still waiting after {options.second_timeout:.0f} s"))
    for sock in links:
        sock.close()
    watcher.close()
    program.stop()


def guess(options):
    program = Program(options.program, options.nofile)
    watcher = program.log_in()
    answers = []
    turned_away = []
    lock = threading.Lock()
    stop = threading.Event()
    addresses = itertools.count(1)

    def guesser():
        while not stop.is_set():
            n = next(addresses)
            source = f"127.{n // 65536 % 256}.{n // 256 % 256}.{n % 256 or 1}" if options.fresh_addresses \
                else "127.0.0.1"
            try:
                sock = socket.socket()
                sock.bind((source, 0))
                sock.connect(("127.0.0.1", program.port))
                sock.sendall(USER + b"\r\n")
                time.sleep(0.02)
                sock.sendall(b"wrong\r\n")
                sent = time.monotonic()
                sock.settimeout(options.seconds + 30)
                if sock.recv(1) == b"":
                    # A refusal comes a second after the password at the soonest; a close before
                    # that is a link turned away unheard.
                    with lock:
                        (answers if time.monotonic() - sent >= 0.9 else turned_away).append(time.monotonic())
                sock.close()
            except OSError:
                time.sleep(0.01)

    threads = [threading.Thread(target=guesser, daemon=True) for _ in range(options.links)]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    waits = []
    while time.monotonic() < start + options.seconds:
        waits.append(answer_time(watcher))
        time.sleep(0.25)
    stop.set()
    with lock:
        inside = [t for t in answers if t < start + options.seconds]
    answered = [w for w in waits if w is not None]
    print(f"{options.links} guessers over {options.seconds:.0f} s"
          f"{', a new address per link' if options.fresh_addresses else ', one address'}")
    print(f"refusals answered: {len(inside)}, {len(inside) / options.seconds:.1f} a second; "
          f"links closed unheard: {len(turned_away)}")
    print(f"logged-in terminal: {len(answered)} of {len(waits)} answered, "
          f"max {max(answered, default=0) * 1000:.0f} ms")
    watcher.close()
    program.stop()


def kov_encipher(byte, key):
    """One byte alone under the tunnel's byte-chained cipher: the device-list request's body."""
    x = ((byte ^ (key >> 8)) + (key & 0xFF)) & 0xFF
    x = ((x << 1) | (x >> 7)) & 0xFF
    return ((x << 4) | (x >> 4)) & 0xFF


def bus(options):
    sim = subprocess.Popen([options.program, "--serve", "0", "--device", "0x01000001"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE)
    port = None
    for raw in sim.stdout:
        line = raw.decode(errors="replace").strip()
        if line.startswith("listening "):
            port = int(line.split()[1])
            break
    threading.Thread(target=lambda: [None for _ in sim.stdout], daemon=True).start()
    request = bytes([1, kov_encipher(0x41, 19573)])
    client = socket.create_connection(("127.0.0.1", port))
    start_rss = rss_kib(sim.pid, "VmRSS")
    zeros = bytes(65536)
    sent = 0
    peak = start_rss
    end = time.monotonic() + options.seconds
    client.setblocking(False)
    while time.monotonic() < end:
        try:
            sent += client.send(zeros)
        except BlockingIOError:
            select.select([], [client], [], 0.05)
        peak = max(peak, rss_kib(sim.pid, "VmRSS")) if sent % (64 << 20) < 65536 else peak
    client.setblocking(True)
    stopped = time.monotonic()
    cpu_at_stop = cpu_seconds(sim.pid)
    client.sendall(request)
    took = None
    client.settimeout(120)
    try:
        if client.recv(1):
            took = time.monotonic() - stopped
    except OSError:
        pass
    time.sleep(max(0.0, stopped + options.seconds - time.monotonic()))
    busy = cpu_seconds(sim.pid) - cpu_at_stop
    hwm = rss_kib(sim.pid, "VmHWM")
    print(f"zero bytes streamed for {options.seconds:.0f} s: {sent / 2**20:.0f} MiB taken by the socket")
    print(f"RSS {start_rss / 1024:.1f} -> peak sampled {peak / 1024:.1f} MiB, VmHWM {hwm / 1024:.1f} MiB")
    print("device list after the stream: " + (f"answered in {took * 1000:.0f} ms" if took is not None
                                               else "no answer in 120 s"))
    print(f"CPU in the {options.seconds:.0f} s after the stream: {busy:.2f} s")
    client.close()
    sim.stdin.write(b"quit\n")
    sim.stdin.close()
    sim.wait(30)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("row", choices=["idle", "guess", "bus"])
    parser.add_argument("program", help="WinVyn for idle and guess, bussim for bus")
    parser.add_argument("--links", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--nofile", type=int, default=1024, help="the program's descriptor limit")
    parser.add_argument("--second-timeout", type=float, default=30.0)
    parser.add_argument("--fresh-addresses", action="store_true")
    options = parser.parse_args()
    {"idle": idle, "guess": guess, "bus": bus}[options.row](options)


if __name__ == "__main__":
    main()
