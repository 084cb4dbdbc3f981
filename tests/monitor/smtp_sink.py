#!/usr/bin/python3
# SMTP server of the mail tests: listens on 127.0.0.1 at PORT (0 for a free one), writes the
# port it got into PORTFILE once it accepts connections, and writes each message it accepts
# into MAILDIR as NNNN.json: the HELO name, the envelope and the content as received.
#
#   smtp_sink.py PORT PORTFILE MAILDIR
import asyncio
import json
import os
import socket
import sys

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "content": envelope.original_content.decode("latin-1"),
        }
        path = os.path.join(self.folder, "%04d.json" % self.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK"


async def main(port, portfile, folder):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(32)
    handler = Sink(folder)
    # A fixed host name: the server never looks up its own.
    server = await asyncio.get_running_loop().create_server(
        lambda: SMTP(handler, hostname="sink.test", ident="sink"), sock=sock)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(sock.getsockname()[1]))
    os.rename(portfile + ".tmp", portfile)
    # Ends with the test that started it, even when that one crashed.
    parent = os.getppid()
    async with server:
        while os.getppid() == parent:
            await asyncio.sleep(0.5)


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3]))
