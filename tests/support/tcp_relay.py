#!/usr/bin/env python3
"""A loopback TCP relay for the shell proofs, in front of a real server.

Usage: tcp_relay.py TARGET_PORT PORT_FILE
Listens on a free loopback port (written to PORT_FILE once it listens) and
relays every connection to 127.0.0.1:TARGET_PORT.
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

target = int(sys.argv[1])
port_file = sys.argv[2]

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
silent = False


def close_pair(s):
    other = peers.pop(s, None)
    for x in (s, other):
        if x is None:
            continue
        peers.pop(x, None)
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
        else:
            for s in held:
                s.close()
            held.clear()
    try:
        events = sel.select(0.1)
    except InterruptedError:
        continue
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
            sel.register(client, selectors.EVENT_READ)
            sel.register(server, selectors.EVENT_READ)
            continue
        if s not in peers:
            continue
        try:
            data = s.recv(65536)
            if data:
                peers[s].sendall(data)
                continue
        except OSError:
            pass
        close_pair(s)
