#!/usr/bin/env python3
"""HTTP backend of the nginx test peer (also reachable directly on its own port).

    backend.py <port file> <request log>

Listens on 127.0.0.1 on a port the OS picks and writes it to <port file>. Every request is
appended to <request log> as one JSON line: method, path, scheme (nginx's X-Forwarded-Proto,
"direct" when the request did not pass nginx), headers, body.

    POST /login              the login service: a JSON body with "email" and "password"
    ANY  /reply?status=&reason=&body=&type=
                             answers exactly that (reason may be empty)
    ANY  /hang               never answers; returns when the client goes away
    GET  /cut?length=&send=  announces <length> bytes, sends <send> of them and closes
"""
import json
import select
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ACCOUNTS = {
    ("player@example.com", "right-password"): {
        "session": {"sessionkey": "SESSION-KEY-0123456789abcdef", "lastlogintime": 0,
                    "ispremium": True, "status": "active"},
        "playdata": {
            "worlds": [{"id": 0, "name": "Testworld", "externaladdress": "127.0.0.1",
                        "externalport": 7172}],
            "characters": [{"worldid": 0, "name": "Tester", "level": 8}],
        },
    },
}

log_lock = threading.Lock()
stopping = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "scheme": self.headers.get("X-Forwarded-Proto", "direct"),
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        }
        with log_lock, open(self.server.request_log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def answer(self, status, body, reason=None, content_type="application/json"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        body = self.read_body()
        self.record(body)
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        if url.path == "/login":
            self.login(body)
        elif url.path == "/reply":
            self.answer(int(query.get("status", "200")), query.get("body", ""),
                        query.get("reason"), query.get("type", "application/json"))
        elif url.path == "/hang":
            self.hang()
        elif url.path == "/cut":
            self.cut(int(query.get("length", "1000000")), int(query.get("send", "1000")))
        else:
            self.answer(404, '{"error":"no such backend path"}')

    def login(self, body):
        try:
            request = json.loads(body)
            key = (request["email"], request["password"])
        except (ValueError, KeyError, TypeError):
            self.answer(400, '{"errorCode":1,"errorMessage":"Bad request."}')
            return
        reply = ACCOUNTS.get(key)
        if reply is None:
            reply = {"errorCode": 3, "errorMessage": "Account email address or password is not correct."}
        self.answer(200, json.dumps(reply))

    def hang(self):
        # Wait for the client's close (readable with no data) or the end of the peer.
        while not stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable and not self.connection.recv(1, 2):  # MSG_PEEK
                break
        self.close_connection = True

    def cut(self, length, send):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(b"x" * min(send, length))
        self.wfile.flush()
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def main():
    port_file, request_log = sys.argv[1], sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.request_log = request_log
    open(request_log, "a").close()
    with open(port_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    import os
    os.rename(port_file + ".part", port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        stopping.set()


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
