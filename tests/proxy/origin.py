#!/usr/bin/python3
"""The service origin for run.sh: DIR over https on 443 (CERT, KEY) and over http on 80 and
3100, /downgrade answering with a redirect to http, and a black hole on BLACKHOLE that takes
connections and never answers. Prints "ready" once all listen."""
import http.server
import socket
import ssl
import sys
import threading

root, cert, key, blackhole = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def do_GET(self):
        if self.path == "/downgrade":
            self.send_response(302)
            self.send_header("Location", "http://tovrin.ru/dl/latest.json")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


servers = [http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler) for port in (443, 80, 3100)]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
servers[0].socket = context.wrap_socket(servers[0].socket, server_side=True)
for s in servers:
    serve(s)

hole = socket.socket()
hole.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
hole.bind(("127.0.0.1", blackhole))
hole.listen(16)
held = []
print("ready", flush=True)
while True:
    held.append(hole.accept()[0])
