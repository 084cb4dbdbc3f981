#!/usr/bin/env python3
"""Captures the seed corpus: real replies of the test agent (snmpd on 127.0.0.1:161, started
by the caller inside a private network namespace) to the requests the session sends."""
import socket
import sys
from pathlib import Path


def tlv(tag, content):
    n = len(content)
    if n < 128:
        head = bytes([n])
    elif n < 256:
        head = bytes([0x81, n])
    else:
        head = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + head + content


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytearray([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        groups = [a & 0x7F]
        a >>= 7
        while a:
            groups.append(0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(reversed(groups))
    return tlv(0x06, bytes(out))


def request(command, name, community=b"public", rid=0x01020304):
    binding = tlv(0x30, oid(name) + b"\x05\x00")
    pdu = tlv(command, tlv(0x02, rid.to_bytes(4, "big")) + b"\x02\x01\x00\x02\x01\x00"
              + tlv(0x30, binding))
    return tlv(0x30, b"\x02\x01\x00" + tlv(0x04, community) + pdu)


REQUESTS = {
    "get-sysname": (0xA0, "1.3.6.1.2.1.1.5.0"),
    "getnext-sysdescr": (0xA1, "1.3.6.1.2.1.1"),
    "get-sysobjectid": (0xA0, "1.3.6.1.2.1.1.2.0"),
    "get-sysuptime": (0xA0, "1.3.6.1.2.1.1.3.0"),
    "getnext-ifphysaddress": (0xA1, "1.3.6.1.2.1.2.2.1.6"),
    "getnext-ifinoctets": (0xA1, "1.3.6.1.2.1.2.2.1.10"),
    "getnext-ipadentaddr": (0xA1, "1.3.6.1.2.1.4.20.1.1"),
    "get-missing": (0xA0, "1.3.6.1.2.1.1.99.0"),
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, (command, text) in REQUESTS.items():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    s.sendto(request(command, text), ("127.0.0.1", 161))
    reply, _ = s.recvfrom(2048)
    (out / f"reply-{name}").write_bytes(reply)
    s.close()
