#!/usr/bin/env python3
"""A mail server on 127.0.0.1 for Tormalin's tests (aiosmtpd): each message is
appended to a file. --fault refuselogin: AUTH always refused; silent: a socket
that accepts and never answers."""
import argparse, socket, sys, time

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--fault", default="")
args = parser.parse_args()

if args.fault == "silent":
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(5)
    print("PORT %d" % s.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = s.accept()
        held.append(conn)

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class Handler:
    async def handle_DATA(self, server, session, envelope):
        with open(args.out, "ab") as f:
            f.write(b"FROM " + envelope.mail_from.encode() + b"\n")
            f.write(b"TO " + ",".join(envelope.rcpt_tos).encode() + b"\n")
            f.write(envelope.original_content + b"\n.\n")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    if args.fault == "refuselogin":
        return AuthResult(success=False, handled=False)
    return AuthResult(success=True)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=authenticator,
                        auth_require_tls=False)
controller.start()
print("PORT %d" % port, flush=True)
try:
    while True:
        time.sleep(3600)
finally:
    controller.stop()
