#!/usr/bin/env python3
"""Serves examples/demo-site on localhost and records the page's load report.

  demo_server.py DIRECTORY PORT REPORT_FILE

GET serves files from DIRECTORY; POST /__demo/loaded writes the request body to
REPORT_FILE, which scripts/demo waits for.
"""
import http.server
import os
import sys


def main():
    directory, port, report = sys.argv[1], int(sys.argv[2]), sys.argv[3]

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=directory, **kwargs)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path == "/__demo/loaded":
                with open(report + ".tmp", "wb") as f:
                    f.write(body)
                os.replace(report + ".tmp", report)
                self.send_response(204)
            else:
                self.send_response(404)
            self.end_headers()

        def log_message(self, fmt, *args):
            pass

    # Loopback only: the demo page is for this machine.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
