# HTTPS release server of the updater suites (tests/cpp/updater/install_e2e_test.cpp and
# tests/e2e/updater.test.mjs): serves "<host><path>" from a JSON table that the suite rewrites at
# will; a path not in it answers 404. An entry:
#   {"file": path, "status": n, "length": false (no Content-Length) or a length to announce,
#    "stall": true (no answer at all), "stall_after": n (n bytes of the body, then silence),
#    "location": url}
# Usage: release-server.py CERT KEY TABLE; prints its port, ends with its standard input.
import json, os, ssl, sys, threading, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
cert, key, table = sys.argv[1:4]
class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(table) as f:
            routes = json.load(f)
        host = (self.headers.get('Host') or '').split(':')[0]
        r = routes.get(host + self.path)
        if r is None:
            self.send_response(404)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if r.get('stall'):
            time.sleep(60)
            return
        body = open(r['file'], 'rb').read() if 'file' in r else b''
        self.send_response(r.get('status', 200))
        if 'location' in r:
            self.send_header('Location', r['location'])
        length = r.get('length', True)
        if length is True:
            self.send_header('Content-Length', str(len(body)))
        elif length is not False:
            self.send_header('Content-Length', str(length))
        self.end_headers()
        try:
            if 'stall_after' in r:
                self.wfile.write(body[:r['stall_after']])
                self.wfile.flush()
                time.sleep(60)
                return
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up
def watch_parent():
    sys.stdin.read()  # the suite holds the other end: its end ends the server
    os._exit(0)
threading.Thread(target=watch_parent, daemon=True).start()
server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
