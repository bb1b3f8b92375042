#!/usr/bin/python3
"""A pyftpdlib server on 127.0.0.1 for Tormalin's tests, with scripted faults."""
import argparse
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--fault", default="")
parser.add_argument("--tls", default="", help="certificate and key (PEM): explicit TLS required")
parser.add_argument("--port", type=int, default=0, help="0: any free port")
args = parser.parse_args()


class Truncating:
    """A file that keeps only the first 64 bytes written: a transfer lost midway.
    Small on purpose: a test database's whole archive is about 500 bytes."""
    def __init__(self, f):
        self._f = f
        self._left = 64

    def write(self, data):
        kept = data[:self._left]
        self._left -= len(kept)
        return self._f.write(kept)

    def __getattr__(self, name):
        return getattr(self._f, name)


class CutReader:
    """A file read for RETR that ends after 64 bytes: a download cut midway."""
    def __init__(self, f):
        self._f = f
        self._left = 64

    def read(self, size=-1):
        data = self._f.read(min(self._left, size if size >= 0 else self._left))
        self._left -= len(data)
        return data

    def __getattr__(self, name):
        return getattr(self._f, name)


class CuttingFS(AbstractedFS):
    """dropretr: every download is cut; dropretronce: only the first."""
    cuts = 0

    def open(self, filename, mode):
        f = super().open(filename, mode)
        if "r" in mode and (args.fault == "dropretr" or CuttingFS.cuts == 0):
            CuttingFS.cuts += 1
            return CutReader(f)
        return f


class TruncatingFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        return Truncating(f) if "w" in mode else f


class Handler(TLS_FTPHandler if args.tls else FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if args.fault == "stor550":
            return self.respond("550 Permission denied.")
        if args.fault == "stor452":
            return self.respond("452 Insufficient storage space.")
        if args.fault == "noconnect":
            # Announce the transfer but never open the data connection.
            return self.respond("150 File status okay. About to open data connection.")
        if args.fault == "slow":
            time.sleep(5)
        return super().ftp_STOR(file, mode)

    def ftp_PORT(self, line):
        if args.fault == "noconnect":
            return self.respond("200 Active data connection established.")
        return super().ftp_PORT(line)

    def ftp_RNFR(self, path):
        if args.fault == "norename":
            return self.respond("502 Command not implemented.")
        return super().ftp_RNFR(path)

    def ftp_RNTO(self, path):
        import os
        if args.fault == "renamenooverwrite" and os.path.exists(path):
            return self.respond("553 File exists.")
        return super().ftp_RNTO(path)

    def ftp_EPRT(self, line):
        if args.fault == "ipv6":
            return super().ftp_EPRT(line)
        return self.respond("500 EPRT not allowed here.")


if args.tls:
    from OpenSSL import SSL
    Handler.certfile = args.tls
    from pyftpdlib.handlers import TLS_DTPHandler

    class SecuredDataChannel(TLS_DTPHandler):
        # pyftpdlib 1.5.7 closes a data connection that is idle before its
        # transfer command; clients open it (and finish its TLS handshake)
        # before sending STOR. Wait for the command instead.
        def readable(self):
            if not self.receive and not self._initialized:
                return False
            return super().readable()

    Handler.dtp_handler = SecuredDataChannel
    # Under TLS 1.3 its data channel loses the end of some uploads: 1.2 here.
    Handler.ssl_options = Handler.ssl_options | SSL.OP_NO_TLSv1_3
    Handler.tls_control_required = True
    Handler.tls_data_required = True
if args.fault == "idle":
    Handler.timeout = 1
if args.fault == "drop":
    Handler.abstracted_fs = TruncatingFS
if args.fault in ("dropretr", "dropretronce"):
    Handler.abstracted_fs = CuttingFS
    Handler.use_sendfile = False  # reads go through the file object

if args.fault == "dropretronce":
    import logging
    logging.basicConfig(level=logging.DEBUG)  # the test reads the commands sent
authorizer = DummyAuthorizer()
# "uploadonly": an account that may store and list but neither rename nor delete.
authorizer.add_user(args.user, args.password, args.root,
                    perm="elrw" if args.fault == "uploadonly" else "elradfmwMT")
Handler.authorizer = authorizer
Handler.permit_foreign_addresses = False
server = FTPServer(("::1" if args.fault == "ipv6" else "127.0.0.1", args.port), Handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
