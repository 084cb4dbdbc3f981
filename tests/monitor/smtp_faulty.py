#!/usr/bin/python3
# A misbehaving SMTP server for the mail tests. Listens on 127.0.0.1 at a free port, writes
# the port into PORTFILE, serves one connection as MODE says and writes "connected" and every
# line it receives into LOGFILE. Gives up after a minute whatever happens.
#
#   smtp_faulty.py MODE PORTFILE LOGFILE
#
# Modes:
#   421          greets with 421, then only listens
#   silent       says nothing at all
#   close        closes at once
#   drip         "220 " and then one byte every 50 ms, never a line end
#   endless      continuation lines ("220-...") without end
#   longline     one line of megabytes without a line end
#   garbage      bytes that are no reply
#   bad-helo     greets, refuses HELO, answers QUIT
#   reject-rcpt  accepts everything but refuses every RCPT
#   trickle      a correct server that sends its replies one byte at a time, with
#                multi-line replies and two lines in one packet
import os
import socket
import sys
import time

mode, portfile, logfile = sys.argv[1], sys.argv[2], sys.argv[3]
log = open(logfile, "w")


def note(text):
    log.write(text + "\n")
    log.flush()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
listener.settimeout(60)
with open(portfile + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)

conn, _ = listener.accept()
conn.settimeout(60)
note("connected")
pending = b""


def lines():
    """Lines the client sends, until it closes."""
    global pending
    while True:
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            text = line.rstrip(b"\r").decode("latin-1")
            note(text)
            yield text
        data = conn.recv(4096)
        if not data:
            return
        pending += data


def drain():
    for _ in lines():
        pass


def send(data, one_by_one=False):
    if not one_by_one:
        conn.sendall(data)
        return
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(0.002)


def scripted(replies, one_by_one=False):
    in_data = False
    for line in lines():
        if in_data:
            if line == ".":
                in_data = False
                send(b"250 queued\r\n", one_by_one)
            continue
        verb = line.split(" ")[0].split(":")[0].upper()
        send(replies.get(verb, b"250 ok\r\n"), one_by_one)
        if verb == "DATA" and replies.get("DATA", b"354").startswith(b"354"):
            in_data = True
        if verb == "QUIT":
            return


try:
    if mode == "421":
        send(b"421 sink.test busy, closing\r\n")
        drain()
    elif mode == "silent":
        drain()
    elif mode == "close":
        pass
    elif mode == "drip":
        send(b"220 ")
        while True:
            send(b"x")
            time.sleep(0.05)
    elif mode == "endless":
        while True:
            send(b"220-and there is more\r\n" * 64)
    elif mode == "longline":
        send(b"220 ")
        while True:
            send(b"y" * 65536)
    elif mode == "garbage":
        send(b"\x00\xff\xfeHello there, this is no mail server\r\n")
        drain()
    elif mode == "bad-helo":
        send(b"220 sink.test ready\r\n")
        scripted({"HELO": b"554 go away\r\n", "QUIT": b"221 bye\r\n"})
    elif mode == "reject-rcpt":
        send(b"220 sink.test ready\r\n")
        scripted({"RCPT": b"550 no such user\r\n", "QUIT": b"221 bye\r\n"})
    elif mode == "trickle":
        # Greeting and HELO reply with continuation lines; the greeting's two lines arrive
        # in one packet.
        send(b"220-sink.test\r\n220 ready\r\n")
        scripted({"HELO": b"250-sink.test\r\n250-8BITMIME\r\n250 HELP\r\n",
                  "DATA": b"354 go ahead\r\n", "QUIT": b"221 bye\r\n"}, one_by_one=True)
except (OSError, socket.timeout):
    pass
conn.close()
note("closed")
