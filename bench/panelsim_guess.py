#!/usr/bin/env python3
"""How fast a reconnecting guesser can try panelsim's installer password, measured from outside.

Starts panelsim on free loopback ports and runs --links guessers at once for --seconds: each
connects (from one loopback address, or from a new one of 127.0.0.0/8 for every link with
--fresh-addresses), logs in with the program's login password and sends wrong installer
passwords until the link is ended, then connects again. It prints the refused passwords whose
answer came, per second.

    bench/panelsim_guess.py build/tools/panelsim --seconds 20
    bench/panelsim_guess.py build/tools/panelsim --seconds 20 --links 50 --fresh-addresses
"""

import argparse
import itertools
import socket
import subprocess
import threading
import time

from panelsim_flood import LOGIN, receive_answers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("panelsim")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--links", type=int, default=8)
    parser.add_argument("--fresh-addresses", action="store_true")
    options = parser.parse_args()

    panel = subprocess.Popen([options.panelsim, "--enc-port", "0", "--plain-port", "0", "--live-period", "0",
                              "--no-announce"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(panel.stdout.readline().decode().split()[2])
    threading.Thread(target=lambda: [None for _ in panel.stdout], daemon=True).start()

    end = time.monotonic() + options.seconds
    refused = [0]
    connects = [0]
    lock = threading.Lock()
    addresses = itertools.count(1)

    def guesser():
        guess = 0
        while time.monotonic() < end:
            with lock:
                connects[0] += 1
                n = next(addresses) if options.fresh_addresses else 1
            source = f"127.{(n >> 16) & 255}.{(n >> 8) & 255}.{n & 255 or 1}"
            try:
                sock = socket.socket()
                sock.bind((source, 0))
                sock.connect(("127.0.0.1", port))
                sock.sendall(LOGIN)
                if receive_answers(sock, 1, end) is None:
                    sock.close()
                    continue
                while time.monotonic() < end:
                    sock.sendall(b"<PASSWORD>%04d</PASSWORD>" % (guess % 10000 if guess % 10000 != 5203 else 0))
                    guess += 1
                    got = receive_answers(sock, 1, end)
                    if got is None:
                        break
                    if b'errorcode="-1"' in got:
                        with lock:
                            refused[0] += 1
                sock.close()
            except OSError:
                pass

    threads = [threading.Thread(target=guesser) for _ in range(options.links)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    panel.stdin.write(b"quit\n")
    panel.stdin.close()
    panel.wait(30)
    print(f"{options.links} links, {'a new address a link' if options.fresh_addresses else 'one address'}, "
          f"{options.seconds:.0f} s: {connects[0]} connections, {refused[0]} refused passwords answered, "
          f"{refused[0] / options.seconds:.1f} a second")


if __name__ == "__main__":
    main()
