#!/usr/bin/python3
# A slow host: answers every echo request after a delay, from a raw socket, where the
# kernel's own answers are turned off (net.ipv4.icmp_echo_ignore_all=1).
#   slow_echo.py DELAY_MS READYFILE
# Writes "1" into READYFILE once it listens.
import socket
import sys
import threading


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def main():
    delay = float(sys.argv[1]) / 1000.0
    sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    with open(sys.argv[2], "w") as ready:
        ready.write("1")
    while True:
        packet, peer = sock.recvfrom(65535)
        header = (packet[0] & 0x0F) * 4
        icmp = packet[header:]
        if len(icmp) < 8 or icmp[0] != 8:  # echo requests only
            continue
        reply = bytearray(b"\0\0\0\0" + icmp[4:])
        reply[2:4] = checksum(bytes(reply)).to_bytes(2, "big")
        threading.Timer(delay, sock.sendto, (bytes(reply), (peer[0], 0))).start()


if __name__ == "__main__":
    main()
