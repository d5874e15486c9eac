#!/usr/bin/env python3
"""A stand-in for the host's resolver on a loopback address: answers NAME with ADDRESS (an A
record) over UDP and TCP, every other question with NXDOMAIN. Usage: ADDR NAME ADDRESS"""
import socket
import struct
import sys
import threading

listen, name, address = sys.argv[1], sys.argv[2].rstrip(".").lower(), sys.argv[3]


def answer(query):
    ident, _flags, qdcount = struct.unpack("!HHH", query[:6])
    at, labels = 12, []
    while query[at]:
        labels.append(query[at + 1:at + 1 + query[at]].decode().lower())
        at += query[at] + 1
    question = query[12:at + 5]
    qtype = struct.unpack("!H", query[at + 1:at + 3])[0]
    found = ".".join(labels) == name
    if found and qtype == 1:
        record = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(address)
        return struct.pack("!HHHHHH", ident, 0x8180, 1, 1, 0, 0) + question + record
    rcode = 0x8180 if found else 0x8183
    return struct.pack("!HHHHHH", ident, rcode, 1, 0, 0, 0) + question


def serve_tcp():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((listen, 53))
    s.listen(16)
    while True:
        c, _ = s.accept()
        with c:
            length = struct.unpack("!H", c.recv(2))[0]
            data = b""
            while len(data) < length:
                data += c.recv(length - len(data))
            reply = answer(data)
            c.sendall(struct.pack("!H", len(reply)) + reply)


threading.Thread(target=serve_tcp, daemon=True).start()
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind((listen, 53))
while True:
    data, peer = u.recvfrom(4096)
    u.sendto(answer(data), peer)
