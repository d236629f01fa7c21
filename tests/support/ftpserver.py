#!/usr/bin/python3
# A throwaway FTP server for the tests: one account with full rights on a
# folder, on loopback only. --rate slows data transfers (bytes per second) so
# a test can stop the server in the middle of one; --cert turns on explicit TLS.
# --no-size answers no SIZE (the size of a download is not announced);
# --stall-after N sends the first N bytes of a download and then nothing more
# (the whole server stops, as one cut off by the network would).
import argparse
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--root", required=True)
ap.add_argument("--user", required=True)
ap.add_argument("--password", required=True)
ap.add_argument("--rate", type=int, default=0)
ap.add_argument("--cert", default="")
ap.add_argument("--no-size", action="store_true")
ap.add_argument("--stall-after", type=int, default=-1)
a = ap.parse_args()


class StallingFile:
    def __init__(self, f, after):
        self._f = f
        self._left = after

    def read(self, n=-1):
        if self._left <= 0:
            time.sleep(3600)
        data = self._f.read(min(n, self._left) if n >= 0 else self._left)
        self._left -= len(data)
        return data

    def __getattr__(self, name):
        return getattr(self._f, name)


class StallingFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        return StallingFile(f, a.stall_after) if "r" in mode else f


auth = DummyAuthorizer()
auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
if a.cert:
    from pyftpdlib.handlers import TLS_FTPHandler
    handler = TLS_FTPHandler
    handler.certfile = a.cert
    handler.tls_control_required = True
    handler.tls_data_required = True
else:
    handler = FTPHandler
if a.no_size or a.stall_after >= 0:
    base = handler

    class Handler(base):
        use_sendfile = False

        def ftp_SIZE(self, path):
            if a.no_size:
                self.respond("502 SIZE not implemented.")
            else:
                base.ftp_SIZE(self, path)

    if a.stall_after >= 0:
        Handler.abstracted_fs = StallingFS
    handler = Handler
handler.authorizer = auth
handler.permit_foreign_addresses = False
handler.passive_ports = None
if a.rate > 0:
    dtp = ThrottledDTPHandler
    dtp.read_limit = a.rate
    dtp.write_limit = a.rate
    handler.dtp_handler = dtp
server = FTPServer(("127.0.0.1", a.port), handler)
print("READY", flush=True)
server.serve_forever()
