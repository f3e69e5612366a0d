#!/usr/bin/env python3
"""A small HTTP proxy on loopback for the tests, logging what passes through it.

    proxy.py --log FILE

It listens on three free ports of 127.0.0.1 and, once all listen, writes one line
"forward <port> refuse <port> login <port>" to standard output:
    forward  passes plain http requests on (targets in absolute form, one request per connection)
             and tunnels CONNECT requests (https);
    refuse   closes every connection without a word;
    login    the forward side behind a login: a request without the Basic credentials of the user
             "vorlix" with the password "p@ss:word" is answered 407 with a small HTML page.
Every request that reaches the forward or login port gets one line in the log FILE as it arrives:
"<method> <target>", such as "GET http://127.0.0.1:8080/a" or "CONNECT localhost:8443". A target in
origin form ("/a", as Wine's WinHTTP sends through a proxy) is taken as one on its Host header's
address, and logged as that absolute address.
The proxy ends when its standard input closes (its parent ended) or on SIGTERM.
"""

import argparse
import base64
import socket
import socketserver
import sys
import threading
import urllib.parse


def pipe(source, sink):
    """Copies bytes until the source ends, then ends the sink's sending side."""
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


LOGIN = "Basic " + base64.b64encode(b"vorlix:p@ss:word").decode()
ASK_FOR_LOGIN = (b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                 b"Proxy-Authenticate: Basic realm=\"test proxy\"\r\nContent-Type: text/html\r\n"
                 b"Content-Length: 44\r\nConnection: close\r\n\r\n<html><body>Proxy login needed</body></html>")


class Forward(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65537)
        headers = []
        while (header := self.rfile.readline(65537)) not in (b"\r\n", b"\n", b""):
            headers.append(header)
        try:
            method, target, version = line.decode("latin-1").split()
        except ValueError:
            return
        if target.startswith("/"):
            host = next((h[5:].strip() for h in headers if h.lower().startswith(b"host:")), b"")
            target = "http://" + host.decode("latin-1") + target
        with self.server.log_lock, open(self.server.log, "a", encoding="latin-1") as log:
            log.write(f"{method} {target}\n")
        if self.server.login:
            given = next((h.split(b":", 1)[1].strip() for h in headers if h.lower().startswith(b"proxy-authorization:")), b"")
            if given.decode("latin-1") != LOGIN:
                self.wfile.write(ASK_FOR_LOGIN)
                return
            headers = [h for h in headers if not h.lower().startswith(b"proxy-authorization:")]
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            try:
                upstream = socket.create_connection((host, int(port)), timeout=10)
            except (OSError, ValueError):
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            upstream.settimeout(None)
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            back = threading.Thread(target=pipe, args=(upstream, self.connection), daemon=True)
            back.start()
            pipe(self.connection, upstream)
            back.join()
            upstream.close()
            return
        parts = urllib.parse.urlsplit(target)
        path = (parts.path or "/") + ("?" + parts.query if parts.query else "")
        kept = [h for h in headers if not h.lower().startswith((b"connection:", b"proxy-connection:"))]
        try:
            upstream = socket.create_connection((parts.hostname, parts.port or 80), timeout=10)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        upstream.sendall(f"{method} {path} {version}\r\n".encode("latin-1") + b"".join(kept) +
                         b"Connection: close\r\n\r\n")
        # The answer as it comes, told to end the client's connection with it: one request per
        # connection keeps this proxy simple.
        head = b""
        while b"\r\n" not in head and (data := upstream.recv(65536)):
            head += data
        status, _, rest = head.partition(b"\r\n")
        self.connection.sendall(status + b"\r\nConnection: close\r\n" + rest)
        pipe(upstream, self.connection)
        upstream.close()


class Refuse(socketserver.BaseRequestHandler):
    def handle(self):
        pass  # the connection closes unanswered


class Listener(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that drop their connection are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    arguments = parser.parse_args()
    log_lock = threading.Lock()
    forward = Listener(("127.0.0.1", 0), Forward)
    forward.log, forward.log_lock, forward.login = arguments.log, log_lock, False
    login = Listener(("127.0.0.1", 0), Forward)
    login.log, login.log_lock, login.login = arguments.log, log_lock, True
    refuse = Listener(("127.0.0.1", 0), Refuse)
    for listener in (forward, refuse, login):
        threading.Thread(target=listener.serve_forever, daemon=True).start()
    print(f"forward {forward.server_address[1]} refuse {refuse.server_address[1]} login {login.server_address[1]}",
          flush=True)
    sys.stdin.buffer.read()  # returns when the parent closes its end, or ends


if __name__ == "__main__":
    main()
