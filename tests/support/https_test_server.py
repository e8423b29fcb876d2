#!/usr/bin/env python3
"""Small HTTP(S) server on 127.0.0.1 for the HTTP client tests.

usage: https_test_server.py CERT KEY [--root DIR]   (TLS)
       https_test_server.py --plain [--root DIR]
Prints the port on the first line of stdout, then serves until killed.

With --root the server is a small file host for the updater's tests instead of the fixed routes
below: GET /NAME answers with the file DIR/NAME (404 when there is none), with the status written
in DIR/NAME.status when that file exists (its body then being DIR/NAME or empty). Every request
is printed as one JSON line {"method", "path", "t"} (t: Unix time in seconds), so a test reads
what was asked and when. Tests change the files while the server runs.

A file DIR/NAME.gen (JSON) makes the answer instead: {"length": N} bytes of "x" made on the fly
(large bodies need no file), "announce": false to send them without Content-Length (the end of
the connection ends the body), "status" and "headers" (a redirect's Location, say).
"""
import json
import os
import re
import socket
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body, content_type="text/plain; charset=utf-8", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def _serve_file(self):
        print(json.dumps({"method": self.command, "path": self.path, "t": time.time()}), flush=True)
        name = self.path.split("?", 1)[0].lstrip("/")
        if not name or "/" in name or name.startswith("."):
            return self._send(404, b"not found")
        path = os.path.join(ROOT, name)
        if os.path.isfile(path + ".gen"):
            with open(path + ".gen") as f:
                return self._generate(json.load(f))
        body = b""
        if os.path.isfile(path):
            with open(path, "rb") as f:
                body = f.read()
        if os.path.isfile(path + ".status"):
            with open(path + ".status") as f:
                return self._send(int(f.read().strip()), body, "application/json")
        if not os.path.isfile(path):
            return self._send(404, b"not found")
        self._send(200, body, "application/json")

    def _generate(self, spec):
        length = int(spec.get("length", 0))
        self.send_response(int(spec.get("status", 200)))
        for k, v in spec.get("headers", {}).items():
            self.send_header(k, v)
        if spec.get("announce", True):
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        chunk = b"x" * (1 << 20)
        try:
            while length > 0:
                self.wfile.write(chunk[:min(length, len(chunk))])
                length -= len(chunk)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if ROOT is not None:
            return self._serve_file()
        path = self.path
        if path.startswith("/echo"):
            headers = {}
            for k, v in self.headers.items():
                headers.setdefault(k.lower(), []).append(v)
            out = {"method": self.command, "path": path, "headers": headers,
                   "body": body.decode("utf-8", "replace")}
            self._send(200, json.dumps(out).encode(), "application/json")
        elif path.startswith("/log"):
            # Requests the test reads back from this server's output, one JSON line each.
            print(json.dumps({"method": self.command, "path": path,
                              "body": body.decode("utf-8", "replace")}), flush=True)
            self._send(200, b"{}", "application/json")
        elif path.startswith("/status/429"):
            self._send(429, b"slow down")
        elif path == "/status/404":
            self._send(404, "没有这一页".encode())
        elif path.startswith("/status/500"):
            self._send(500, b"boom")
        elif re.match(r"/status/[1-5][0-9][0-9](/|$)", path):
            # Any other status, for callers that only look at the number.
            self._send(int(path[8:11]), b"{}", "application/json")
        elif path == "/bad-utf8":
            self._send(200, b"ok\xff\xfeend")
        elif path == "/redirect":
            self._send(302, b"moved", extra={"Location": "/echo"})
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/chunked-cut":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"a\r\n0123456789\r\n")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/big":
            self._send(200, b"x" * (17 << 20))
        elif path == "/trickle":
            # Two bytes a second for ever: fast enough for any low-speed limit, never complete.
            self.send_response(200)
            self.send_header("Content-Length", str(16 << 20))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"xx")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                self.close_connection = True
        else:
            self._send(200, b"")

    do_GET = do_POST = do_PUT = do_DELETE = _handle


def serve(handler):
    """Serves `handler` as the command line asks (CERT KEY, or --plain; --root FOLDER for the
    files this script serves) on a free port of 127.0.0.1, printed first, until killed. The other
    test services serve through it too."""
    global ROOT
    args = sys.argv[1:]
    if "--root" in args:
        at = args.index("--root")
        ROOT = args[at + 1]
        del args[at:at + 2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if args != ["--plain"]:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args[0], args[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    serve(Handler)
