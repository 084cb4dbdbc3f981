#!/usr/bin/env python3
"""Captures the seed corpus of the version 2c and 3 decoder: the datagrams both ways between
net-snmp's tools and the test agent (snmpd on 127.0.0.1:161 with the test driver's users,
started by the caller inside a private network namespace), through a relay on port 1610.
Usage: capture-v3-corpus.py OUTPUT-FOLDER"""
import socket
import subprocess
import sys
import threading
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
relay.bind(("127.0.0.1", 1610))
count = [0]


def serve():
    while True:
        data, client = relay.recvfrom(65535)
        if data == b"stop":
            return
        upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        upstream.settimeout(1.0)
        upstream.sendto(data, ("127.0.0.1", 161))
        count[0] += 1
        (out / f"request-{count[0]:03d}").write_bytes(data)
        try:
            reply, _ = upstream.recvfrom(65535)
        except socket.timeout:
            continue
        (out / f"reply-{count[0]:03d}").write_bytes(reply)
        relay.sendto(reply, client)


thread = threading.Thread(target=serve)
thread.start()
agent = "127.0.0.1:1610"
v3 = {
    "sha-aes": ["-l", "authPriv", "-u", "kt-sha-aes", "-a", "SHA", "-A", "kt-auth-sha1-pass",
                "-x", "AES", "-X", "kt-priv-sha1-pass"],
    "sha256-aes": ["-l", "authPriv", "-u", "kt-sha256-aes", "-a", "SHA-256", "-A",
                   "kt-auth-sha256-pass", "-x", "AES", "-X", "kt-priv-sha256-pass"],
    "sha-auth": ["-l", "authNoPriv", "-u", "kt-sha-auth", "-a", "SHA", "-A", "kt-auth-only-pass"],
    "wrong-pass": ["-l", "authNoPriv", "-u", "kt-sha-auth", "-a", "SHA", "-A", "not-the-pass"],
    "unknown-user": ["-l", "authNoPriv", "-u", "nobody", "-a", "SHA", "-A", "not-the-pass"],
}
runs = [["snmpget", "-v2c", "-c", "public", agent, "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.99.0",
         "1.3.6.1.2.1.1.1.99"],
        ["snmpbulkwalk", "-v2c", "-c", "public", "-Cr25", agent, "1.3.6.1.2.1.31.1.1.1"],
        ["snmpgetnext", "-v2c", "-c", "public", agent, "1.3.6.1.6.3.16.2.2.1.4.99"]]
for options in v3.values():
    runs.append(["snmpbulkwalk", "-v3", "-t", "1", "-r", "0"] + options +
                [agent, "1.3.6.1.2.1.2.2.1.2"])
for run in runs:
    subprocess.run(run, env={"MIBS": ""}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
stopper = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
stopper.sendto(b"stop", ("127.0.0.1", 1610))
thread.join()
print(f"{count[0]} exchanges captured into {out}")
