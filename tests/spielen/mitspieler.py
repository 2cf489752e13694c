#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A player without a window, for the launcher's tests: joins the server on 127.0.0.1:5555
with a name, as the client does (each message a 4-byte big-endian length and JSON), keeps
polling the state as a client's frames do, and leaves by closing the connection.

Usage: mitspieler.py NAME [--start] [--ready FILE] [--until FILE]
  --start   press "Spiel Starten" after joining (the first seat starts its game)
  --ready   create FILE once joined (and started)
  --until   stay until FILE exists; without it, leave at once
Exits 3 when it cannot join within 10 s.
"""
import argparse
import json
import os
import socket
import struct
import sys
import time


def send(sock, message):
    data = json.dumps(message).encode()
    sock.sendall(struct.pack(">I", len(data)) + data)


def receive(sock):
    def exactly(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the server closed the connection")
            data += chunk
        return data

    (length,) = struct.unpack(">I", exactly(4))
    return json.loads(exactly(length))


def connect(deadline):
    while True:
        try:
            return socket.create_connection(("127.0.0.1", 5555), timeout=5)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("--start", action="store_true")
    parser.add_argument("--ready")
    parser.add_argument("--until")
    args = parser.parse_args()
    try:
        sock = connect(time.monotonic() + 10)
        send(sock, {"name": args.name})
        receive(sock)
        if args.start:
            send(sock, {"typ": "START_GAME"})
            receive(sock)
    except (OSError, ValueError) as e:
        print(f"mitspieler {args.name}: cannot join: {e}", file=sys.stderr)
        return 3
    if args.ready:
        open(args.ready, "w").close()
    while args.until and not os.path.exists(args.until):
        send(sock, {"typ": "GET_STATE"})
        receive(sock)
        time.sleep(0.1)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
