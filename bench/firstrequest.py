#!/usr/bin/env python3
"""Start-up to first request: how long a program takes from its start to the first request
line arriving at a server on 127.0.0.1.

    firstrequest.py RUNS COMMAND... (the text {url} in it is replaced by the URL to fetch)

Each run: a fresh listening socket, the clock read, the program started; the moment the
first complete request head arrives is taken, a small file is answered, and the program is
waited for. Prints "first_request_ms MEDIAN" (milliseconds) and every run's figure.
"""

import socket
import statistics
import subprocess
import sys
import time

BODY = b"x" * 512


def once(command):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    url = "http://127.0.0.1:%d/f.dat" % server.getsockname()[1]
    args = [a.replace("{url}", url) for a in command]
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    connection, _ = server.accept()
    head = b""
    while b"\r\n\r\n" not in head:
        piece = connection.recv(4096)
        if not piece:
            break
        head += piece
    arrived = time.monotonic()
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                       % len(BODY) + BODY)
    connection.close()
    child.wait(timeout=30)
    server.close()
    return (arrived - start) * 1000.0


def main():
    runs = int(sys.argv[1])
    command = sys.argv[2:]
    figures = [once(command) for _ in range(runs)]
    print("first_request_ms %.1f" % statistics.median(figures))
    print("runs_ms " + " ".join("%.1f" % f for f in figures))


if __name__ == "__main__":
    main()
