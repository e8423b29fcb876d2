#!/usr/bin/env python3
"""A stateful settings sync service on 127.0.0.1 for the sync and usage tests.

usage: sync_test_service.py CERT KEY
Prints the port on the first line of stdout, then serves until killed.

Each account token has one cloud profile with a revision, the writer's platform and device name,
and a daily write quota. A push whose baseRevision is not the current revision is a conflict (with
the cloud profile); a write beyond the limit is refused until the quota is reset. Usage counts
(/v1/usage/effects, no token) are added to one total per variant, shown by GET /__usage.

Test controls (not part of the service):
  POST /__control  {"daily_write_limit": n, "writes_used_today": n, "reset_at": unix seconds,
                    "fail_next": {"status": 429, "error": "rate_limited"},
                    "deep_profile": n, "hold_pulls": true}  for every account; with deep_profile
                    above 0 every pull answers a changed profile that is an array nested n deep;
                    while hold_pulls is true a pull is logged when it arrives and answered once
                    it is set false again (or after two minutes)
  GET  /__log      every sync and usage request so far: [{"path": ..., "body": ...}]
  GET  /__usage    the usage counts received so far: {variant: plays}
"""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler

from https_test_server import serve

LOCK = threading.Lock()
ACCOUNTS = {}
LOG = []
QUOTA = {"daily_write_limit": 50, "reset_at": None, "deep_profile": 0}
FAIL_NEXT = []
USAGE = {}
PULLS_ANSWERED = threading.Event()
PULLS_ANSWERED.set()


def account(token):
    if token not in ACCOUNTS:
        ACCOUNTS[token] = {"revision": 0, "profile": None, "updated_at": 0, "platform": None,
                           "device": None, "writes": 0}
    return ACCOUNTS[token]


def quota(acct):
    reset_at = QUOTA["reset_at"]
    if reset_at is None:
        reset_at = (int(time.time()) // 86400 + 1) * 86400
    return {"writesUsedToday": acct["writes"], "dailyWriteLimit": QUOTA["daily_write_limit"],
            "resetAt": reset_at}


def cloud(acct):
    return {"revision": acct["revision"], "updatedAt": acct["updated_at"],
            "updatedPlatform": acct["platform"], "updatedDeviceName": acct["device"]}


def pull(req, acct):
    depth = QUOTA["deep_profile"]
    if depth > 0:
        # Written by hand: the json module recurses and would stop long before such a depth.
        head = json.dumps({"exists": True, "changed": True, **cloud(acct), **quota(acct)})
        return 200, (head[:-1] + ', "profile": ' + "[" * depth + "]" * depth + "}").encode()
    exists = acct["profile"] is not None
    known = req.get("knownRevision")
    changed = exists and (known is None or known != acct["revision"])
    out = {"exists": exists, "changed": changed, **cloud(acct), **quota(acct)}
    if changed:
        out["profile"] = acct["profile"]
    return 200, out


def push(req, acct):
    if acct["writes"] >= QUOTA["daily_write_limit"]:
        return 429, {"error": "daily_write_limit", **quota(acct)}
    if req.get("baseRevision") != acct["revision"]:
        out = {"error": "conflict", **cloud(acct), **quota(acct)}
        if acct["profile"] is not None:
            out["profile"] = acct["profile"]
        return 409, out
    acct.update(revision=acct["revision"] + 1, profile=req.get("profile"),
                updated_at=int(time.time()), platform=req.get("platform"),
                device=req.get("name"), writes=acct["writes"] + 1)
    return 200, {**cloud(acct), **quota(acct)}


def delete(req, acct):
    acct.update(profile=None, platform=None, device=None, writes=acct["writes"] + 1)
    return 200, {"revision": acct["revision"], **quota(acct)}


def usage(req):
    counts = req.get("counts") if isinstance(req, dict) else None
    if not isinstance(counts, dict) or not isinstance(req.get("device"), str):
        return 400, {"error": "bad_request"}
    for key, n in counts.items():
        USAGE[key] = USAGE.get(key, 0) + n
    return 200, {}


ROUTES = {"/v1/sync/pull": pull, "/v1/sync/push": push, "/v1/sync/delete": delete}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, value):
        body = value if isinstance(value, bytes) else json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/__log":
            with LOCK:
                self._send(200, list(LOG))
        elif self.path == "/__usage":
            with LOCK:
                self._send(200, dict(USAGE))
        else:
            self._send(404, {"error": "not_found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        text = self.rfile.read(length).decode("utf-8", "replace")
        try:
            req = json.loads(text)
        except ValueError:
            req = None
        with LOCK:
            if self.path == "/__control":
                for key in ("daily_write_limit", "reset_at", "deep_profile"):
                    if key in req:
                        QUOTA[key] = req[key]
                if "writes_used_today" in req:
                    for acct in ACCOUNTS.values():
                        acct["writes"] = req["writes_used_today"]
                if "fail_next" in req:
                    FAIL_NEXT.append(req["fail_next"])
                if "hold_pulls" in req:
                    (PULLS_ANSWERED.clear if req["hold_pulls"] else PULLS_ANSWERED.set)()
                self._send(200, {})
                return
            if self.path == "/v1/usage/effects":
                LOG.append({"path": self.path, "body": text})
                if FAIL_NEXT:
                    fail = FAIL_NEXT.pop(0)
                    self._send(fail["status"], {"error": fail["error"]})
                    return
                self._send(*usage(req))
                return
            route = ROUTES.get(self.path)
            if route is None:
                self._send(404, {"error": "not_found"})
                return
            LOG.append({"path": self.path, "body": text})
        if route is pull:
            PULLS_ANSWERED.wait(120)
        with LOCK:
            if not isinstance(req, dict) or not isinstance(req.get("token"), str):
                self._send(401, {"error": "unauthorized"})
                return
            if FAIL_NEXT:
                fail = FAIL_NEXT.pop(0)
                self._send(fail["status"], {"error": fail["error"]})
                return
            status, out = route(req, account(req["token"]))
            self._send(status, out)


if __name__ == "__main__":
    serve(Handler)
