#!/usr/bin/env python3
"""A loopback TCP relay for the shell proofs, in front of a real server.

Usage: tcp_relay.py TARGET_PORT PORT_FILE [ANSWER_DELAY_MS]
Listens on a free loopback port (written to PORT_FILE once it listens) and
relays every connection to 127.0.0.1:TARGET_PORT. With ANSWER_DELAY_MS, every
answer of the server passes, in order, that many ms after it reached the relay
(a server that far away: every round trip that much later).
SIGUSR1: silent, as a network path that drops every packet without a reset:
every connection open and every one to come passes nothing more.
SIGUSR2: passes again: the connections held meanwhile are closed (their
packets are lost), new ones pass.
SIGTERM ends it.
"""
import os
import selectors
import signal
import socket
import sys
import time
from collections import deque

target = int(sys.argv[1])
port_file = sys.argv[2]
answer_delay = (int(sys.argv[3]) if len(sys.argv) > 3 else 0) / 1000.0

wanted = {"silent": False, "end": False}
signal.signal(signal.SIGUSR1, lambda *_: wanted.__setitem__("silent", True))
signal.signal(signal.SIGUSR2, lambda *_: wanted.__setitem__("silent", False))
signal.signal(signal.SIGTERM, lambda *_: wanted.__setitem__("end", True))

sel = selectors.DefaultSelector()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(32)
sel.register(listener, selectors.EVENT_READ)
tmp = port_file + ".tmp"
with open(tmp, "w") as f:
    f.write(str(listener.getsockname()[1]) + "\n")
os.rename(tmp, port_file)

peers = {}   # socket -> the other end
held = []    # sockets of the silence
servers = set()  # the server's ends
late = deque()   # (when due, client socket, data): answers on their way
silent = False


def pass_late(now):
    while late and late[0][0] <= now:
        _, to, data = late.popleft()
        if to in peers:
            try:
                to.sendall(data)
            except OSError:
                close_pair(to)


def close_pair(s):
    other = peers.pop(s, None)
    for x in (s, other):
        if x is None:
            continue
        peers.pop(x, None)
        servers.discard(x)
        try:
            sel.unregister(x)
        except (KeyError, ValueError):
            pass
        x.close()


while not wanted["end"]:
    if wanted["silent"] != silent:
        silent = wanted["silent"]
        if silent:
            for s in list(peers):
                sel.unregister(s)
                held.append(s)
            peers.clear()
            servers.clear()
            late.clear()
        else:
            for s in held:
                s.close()
            held.clear()
    wait = 0.1
    if late:
        wait = max(0.0, min(wait, late[0][0] - time.monotonic()))
    try:
        events = sel.select(wait)
    except InterruptedError:
        continue
    pass_late(time.monotonic())
    for key, _ in events:
        s = key.fileobj
        if s is listener:
            client, _ = listener.accept()
            if silent:
                held.append(client)
                continue
            server = socket.create_connection(("127.0.0.1", target), timeout=5)
            server.settimeout(None)
            peers[client] = server
            peers[server] = client
            servers.add(server)
            sel.register(client, selectors.EVENT_READ)
            sel.register(server, selectors.EVENT_READ)
            continue
        if s not in peers:
            continue
        try:
            data = s.recv(65536)
            if data:
                if answer_delay > 0 and s in servers:
                    late.append((time.monotonic() + answer_delay, peers[s], data))
                else:
                    peers[s].sendall(data)
                continue
        except OSError:
            pass
        if s in servers and s in peers:  # what the server said before it closed goes first
            to = peers[s]
            for item in [x for x in late if x[1] is to]:
                late.remove(item)
                try:
                    to.sendall(item[2])
                except OSError:
                    break
        close_pair(s)
