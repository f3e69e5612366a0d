#!/usr/bin/env python3
"""The local fake platform: scripted answers over HTTP and HTTPS on loopback, every request logged.

    server.py --http-port N --https-port N --routes FILE --log FILE --ca FILE --fixtures DIR
              [--https-name NAME] [--http2]

Ports of 0 take free ones. Once both listen, one line "http <port> https <port>" goes to standard
output. The server ends when its standard input closes (its parent ended) or on SIGTERM.

The https side presents a certificate for 127.0.0.1 and localhost signed by the CA in FILE (--ca).
When FILE, its key or the server certificate is missing, or a certificate's key is not RSA, they
are made with the openssl command and kept beside FILE (FILE-key.pem, FILE-server.pem,
FILE-server-key.pem); a lock file lets servers that start together share one CA. The keys are
RSA: Wine's certificate check rejects an ECDSA signature whose r or s is shorter than 32 bytes.

The routes FILE, re-read at every request, is a JSON object from the request target (path and
query, as sent) to a list of answers, served in turn, the last one repeating; a route whose answers
change starts again at its first. Every string holds one byte per character (U+0000 to U+00FF).
An answer is an object with these fields, all optional:
    status      HTTP status, 200 by default
    headers     [[name, value], ...], sent in this order
    body        the body; or
    file        a file below the fixtures folder as the body; or
    fill        a body of this many "x" bytes
    gzip        the body compressed as this many concatenated gzip members
    gzip_zeros  a body of this many zero bytes, gzipped: a small body that inflates far
    chunked     true: chunked transfer encoding in place of Content-Length
    cut         close the connection after this many bytes of the body
    delay_ms    wait this long before answering
    drip        [n, ms]: send the body n bytes at a time with ms between them
"@HTTP@" and "@HTTPS@" in bodies and header values become the http and https "127.0.0.1:port"
(https: "NAME:port" with --https-name, for clients that match no IP address in certificates).
A target without a route gets 404 with the body "no route".

With --http2 the https side offers HTTP/2 as well (ALPN "h2", with Debian's python3-h2), and
answers each client in the protocol it picks. Over HTTP/2 the same answers are sent as streams of
one connection: "chunked" leaves out the length, "cut" resets the stream after that many bytes,
header names go lower case and connection-specific headers are left out.

The log FILE gets, for each request as it arrives (before it is answered):
    request <scheme> <connection number> <TLS session resumed 0|1> <HTTP/1.1|HTTP/2> <method> <target>
    <name>: <value>        (each header line as sent, in order; over HTTP/2 ":authority" as Host)
    <empty line>
"""

import argparse
import fcntl
import functools
import gzip
import http.server
import itertools
import json
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zlib

CHUNK = 65536
# Headers that name a connection's own framing, which HTTP/2 does not carry.
CONNECTION_HEADERS = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}


# The DER AlgorithmIdentifier of an RSA public key (rsaEncryption, NULL parameters), which a
# certificate holds in its SubjectPublicKeyInfo alone.
RSA_PUBLIC_KEY = bytes.fromhex("300d06092a864886f70d0101010500")


def holds_rsa_key(cert_file):
    with open(cert_file) as f:
        return RSA_PUBLIC_KEY in ssl.PEM_cert_to_DER_cert(f.read())


def make_certificates(ca_file):
    """The CA and the server certificate and keys; made when missing or not RSA (a tree's earlier
    ECDSA ones). Returns (cert, key)."""
    stem = os.path.splitext(ca_file)[0]
    ca_key, server_cert, server_key = stem + "-key.pem", stem + "-server.pem", stem + "-server-key.pem"
    folder = os.path.dirname(os.path.abspath(ca_file))
    os.makedirs(folder, exist_ok=True)
    with open(ca_file + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if all(os.path.exists(f) for f in (ca_file, ca_key, server_cert, server_key)) and \
                holds_rsa_key(ca_file) and holds_rsa_key(server_cert):
            return server_cert, server_key
        with tempfile.TemporaryDirectory(dir=folder) as work:
            def path(name):
                return os.path.join(work, name)

            def openssl(*arguments):
                subprocess.run(["openssl", *arguments], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)

            new_key = ["-newkey", "rsa:2048", "-nodes"]
            openssl("req", "-x509", *new_key, "-keyout", path("ca-key"), "-out", path("ca"),
                    "-days", "3650", "-subj", "/CN=Vorlix fake platform CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
            openssl("req", "-new", *new_key, "-keyout", path("server-key"), "-out", path("csr"),
                    "-subj", "/CN=localhost")
            with open(path("ext"), "w") as ext:
                ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
            openssl("x509", "-req", "-in", path("csr"), "-CA", path("ca"), "-CAkey", path("ca-key"),
                    "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "3650",
                    "-extfile", path("ext"), "-out", path("server"))
            for name, target in (("ca-key", ca_key), ("server-key", server_key),
                                 ("server", server_cert), ("ca", ca_file)):
                os.replace(path(name), target)
        return server_cert, server_key


@functools.lru_cache(maxsize=4)
def gzipped_zeros(count):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(min(count, 1 << 20))
    parts = [packer.compress(block[:min(len(block), count - done)]) for done in range(0, count, len(block))]
    return b"".join(parts) + packer.flush()


class Platform:
    """What both listeners share: the routes, the turn of each route, the log, the hosts."""

    def __init__(self, routes, log, fixtures):
        self.routes, self.log, self.fixtures = routes, log, fixtures
        self.hosts = {}
        self.lock = threading.Lock()
        self.turns = {}  # target -> (answers, answers served)
        self.parsed = (None, {})  # the routes file's bytes and their routes
        self.connections = itertools.count(1)

    def next_answer(self, target):
        try:
            with open(self.routes, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            raw = b"{}"
        with self.lock:
            # Parsed again only when changed: routes with large bodies take long to parse.
            if raw != self.parsed[0]:
                self.parsed = (raw, json.loads(raw.decode("utf-8")))
            routes = self.parsed[1]
        answers = routes.get(target)
        if not answers:
            return {"status": 404, "body": "no route"}
        with self.lock:
            seen, served = self.turns.get(target, (None, 0))
            if seen != answers:
                served = 0
            self.turns[target] = (answers, served + 1)
        return answers[min(served, len(answers) - 1)]

    def record(self, lines):
        with self.lock, open(self.log, "ab") as f:
            f.write("".join(line + "\n" for line in lines).encode("latin-1"))

    def fill_in(self, data):
        return data.replace(b"@HTTPS@", self.hosts["https"].encode()).replace(b"@HTTP@", self.hosts["http"].encode())

    def body(self, answer):
        if "gzip_zeros" in answer:
            return gzipped_zeros(answer["gzip_zeros"])
        if "fill" in answer:
            data = b"x" * answer["fill"]
        elif "file" in answer:
            with open(os.path.join(self.fixtures, answer["file"]), "rb") as f:
                data = self.fill_in(f.read())
        else:
            data = self.fill_in(answer.get("body", "").encode("latin-1"))
        members = answer.get("gzip", 0)
        if members:
            data = b"".join(gzip.compress(data[i * len(data) // members:(i + 1) * len(data) // members], 1)
                            for i in range(members))
        return data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.number = next(self.server.platform.connections)
        self.resumed = False
        if self.server.scheme == "https":
            self.connection.do_handshake()
            self.resumed = self.connection.session_reused

    def log_message(self, format, *args):
        pass

    def handle(self):
        if self.server.scheme == "https" and self.connection.selected_alpn_protocol() == "h2":
            Http2Connection(self.connection, self.server.platform, self.number, self.resumed).serve()
        else:
            super().handle()

    def do_GET(self):
        platform = self.server.platform
        platform.record([f"request {self.server.scheme} {self.number} {int(self.resumed)} HTTP/1.1 {self.command} "
                         f"{self.path}"] + [f"{name}: {value}" for name, value in self.headers.items()] + [""])
        # A target in absolute form, which servers must accept (Wine's WinHTTP sends one through a
        # proxy's tunnel), is routed by its path and query.
        target = self.path
        if target.lower().startswith(("http://", "https://")):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        answer = platform.next_answer(target)
        data = platform.body(answer)
        time.sleep(answer.get("delay_ms", 0) / 1000)
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", []):
            self.send_header(name, platform.fill_in(value.encode("latin-1")).decode("latin-1"))
        chunked = answer.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        cut = answer.get("cut")
        sent = data if cut is None else data[:cut]
        if chunked:
            for i in range(0, len(sent), CHUNK):
                piece = sent[i:i + CHUNK]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            if cut is None:
                self.wfile.write(b"0\r\n\r\n")
        elif "drip" in answer:
            step, pause = answer["drip"]
            for i in range(0, len(sent), step):
                self.wfile.write(sent[i:i + step])
                self.wfile.flush()
                time.sleep(pause / 1000)
        else:
            self.wfile.write(sent)
        self.wfile.flush()
        if cut is not None:
            self.close_connection = True


class Http2Connection:
    """One HTTP/2 connection: this thread reads and writes the socket, a thread per stream answers."""

    def __init__(self, sock, platform, number, resumed):
        import h2.config
        import h2.connection
        import h2.events
        self.events = h2.events
        self.sock, self.platform, self.number, self.resumed = sock, platform, number, resumed
        self.h2 = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding=None))
        self.turn = threading.Condition()  # guards self.h2 and self.gone; signalled on window updates
        self.gone = set()                  # streams the client reset
        self.closed = False
        self.wake_read, self.wake_write = socket.socketpair()

    def serve(self):
        with self.turn:
            self.h2.initiate_connection()
        try:
            while not self.closed:
                with self.turn:
                    out = self.h2.data_to_send()
                if out:
                    self.sock.sendall(out)
                ready = [self.sock] if self.sock.pending() else \
                    select.select([self.sock, self.wake_read], [], [], 0.1)[0]
                if self.wake_read in ready:
                    self.wake_read.recv(4096)
                if self.sock in ready:
                    data = self.sock.recv(CHUNK)
                    if not data:
                        break
                    with self.turn:
                        for event in self.h2.receive_data(data):
                            self.on(event)
                        self.turn.notify_all()
        except OSError:
            pass
        finally:
            with self.turn:
                self.closed = True
                self.turn.notify_all()
            self.wake_read.close()
            self.wake_write.close()

    def on(self, event):
        if isinstance(event, self.events.RequestReceived):
            threading.Thread(target=self.answer, args=(event.stream_id, event.headers), daemon=True).start()
        elif isinstance(event, self.events.StreamReset):
            self.gone.add(event.stream_id)
        elif isinstance(event, self.events.DataReceived):
            self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, self.events.ConnectionTerminated):
            self.closed = True

    def act(self, step):
        """Runs step on the connection unless the stream or connection is gone; False when gone."""
        with self.turn:
            if self.closed:
                return False
            step()
        self.wake_write.send(b"!")
        return True

    def send_body(self, stream, data):
        sent = 0
        while sent < len(data):
            with self.turn:
                if self.closed or stream in self.gone:
                    return False
                # As many frames as the flow control windows let through, at one go.
                window = min(self.h2.local_flow_control_window(stream), len(data) - sent)
                if window == 0:
                    self.turn.wait(1)
                    continue
                for start in range(sent, sent + window, self.h2.max_outbound_frame_size):
                    self.h2.send_data(stream, data[start:min(start + self.h2.max_outbound_frame_size, sent + window)])
                sent += window
            self.wake_write.send(b"!")
        return True

    def answer(self, stream, headers):
        fields = [(name.decode("latin-1"), value.decode("latin-1")) for name, value in headers]
        pseudo = dict(field for field in fields if field[0].startswith(":"))
        target = pseudo.get(":path", "")
        platform = self.platform
        platform.record([f"request https {self.number} {int(self.resumed)} HTTP/2 {pseudo.get(':method', '')} {target}"]
                        + [f"Host: {pseudo[':authority']}"] * (":authority" in pseudo)
                        + [f"{name}: {value}" for name, value in fields if not name.startswith(":")] + [""])
        answer = platform.next_answer(target)
        data = platform.body(answer)
        time.sleep(answer.get("delay_ms", 0) / 1000)
        lines = [(":status", str(answer.get("status", 200)))]
        lines += [(name.lower(), platform.fill_in(value.encode("latin-1")).decode("latin-1"))
                  for name, value in answer.get("headers", []) if name.lower() not in CONNECTION_HEADERS]
        if not answer.get("chunked", False):
            lines.append(("content-length", str(len(data))))
        cut = answer.get("cut")
        sent = data if cut is None else data[:cut]
        try:
            if not self.act(lambda: self.h2.send_headers(stream, [(n.encode("latin-1"), v.encode("latin-1"))
                                                                   for n, v in lines], end_stream=not sent and cut is None)):
                return
            step, pause = answer.get("drip", [len(sent) or 1, 0])
            for i in range(0, len(sent), step):
                if not self.send_body(stream, sent[i:i + step]):
                    return
                time.sleep(pause / 1000)
            if cut is not None:
                # The stream breaks a moment after its last bytes, as a failing server's would: a
                # reset in the same read makes the client drop bytes it has not handed on yet.
                time.sleep(0.2)
                self.act(lambda: self.h2.reset_stream(stream, error_code=2))
            elif sent:
                self.act(lambda: self.h2.end_stream(stream))
        except Exception:
            pass  # a stream the client closed meanwhile


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, scheme, platform):
        super().__init__(("127.0.0.1", port), Handler)
        self.scheme, self.platform = scheme, platform

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)  # without the name lookup of HTTPServer's
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate or drop the connection are part of the tests


def main():
    parser = argparse.ArgumentParser()
    for name in ("--http-port", "--https-port"):
        parser.add_argument(name, type=int, default=0)
    for name in ("--routes", "--log", "--ca", "--fixtures"):
        parser.add_argument(name, required=True)
    parser.add_argument("--https-name", default="127.0.0.1")
    parser.add_argument("--http2", action="store_true")
    arguments = parser.parse_args()

    platform = Platform(arguments.routes, arguments.log, arguments.fixtures)
    cert, key = make_certificates(arguments.ca)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if arguments.http2:
        # Debian's python3-h2 lies outside the standard library that the server is started with.
        sys.path.append("/usr/lib/python3/dist-packages")
        import h2  # noqa: F401  (a missing package fails here, before the ports are announced)
        context.set_alpn_protocols(["h2", "http/1.1"])
    plain = Listener(arguments.http_port, "http", platform)
    secure = Listener(arguments.https_port, "https", platform)
    secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
    for scheme, listener in (("http", plain), ("https", secure)):
        name = arguments.https_name if scheme == "https" else "127.0.0.1"
        platform.hosts[scheme] = f"{name}:{listener.server_address[1]}"
        threading.Thread(target=listener.serve_forever, daemon=True).start()
    print(f"http {plain.server_address[1]} https {secure.server_address[1]}", flush=True)
    sys.stdin.buffer.read()  # returns when the parent closes its end, or ends


if __name__ == "__main__":
    main()
