#!/usr/bin/python3
"""Records a monitor's pings (healthchecks style) on 127.0.0.1: one line per
request, "METHOD PATH BODY" with the body's line breaks as \\n."""
import http.server
import sys

log = open(sys.argv[1], "a", buffering=1)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        log.write("%s %s %s\n" % (self.command, self.path, body.decode("utf-8", "replace").replace("\n", "\\n")))
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"OK")

    do_GET = do_POST

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
