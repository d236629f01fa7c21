#!/usr/bin/python3
# A throwaway FTP server for the tests: one account with full rights on a
# folder, on loopback only. --rate slows data transfers (bytes per second) so
# a test can stop the server in the middle of one; --cert turns on explicit TLS.
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--root", required=True)
ap.add_argument("--user", required=True)
ap.add_argument("--password", required=True)
ap.add_argument("--rate", type=int, default=0)
ap.add_argument("--cert", default="")
a = ap.parse_args()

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
