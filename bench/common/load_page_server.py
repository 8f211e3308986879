"""Serves a small local page on http://localhost:3000/ (both 127.0.0.1 and
::1, whichever the program resolves `localhost` to) and notes when the
page reports its `load` event: the page posts to /loaded from its load
handler, the same way in every program measured."""
import errno
import http.server
import socket
import threading
import time

PORT = 3000
URL = f"http://localhost:{PORT}/"

PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Velquin bench</title>
<style>
  body { font: 15px/1.5 sans-serif; margin: 2rem auto; max-width: 40rem; color: #222; }
  h1 { font-size: 1.6rem; } li { margin: .2rem 0; }
</style></head>
<body>
<h1>A small local page</h1>
<p>Some text, a list and a little style: what a desktop client shows first.</p>
<ul><li>one</li><li>two</li><li>three</li></ul>
<script>
  window.addEventListener('load', () => {
    fetch('/loaded', { method: 'POST', body: String(performance.now()) })
  })
</script>
</body></html>
"""


class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path != "/":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        arrived = time.monotonic()
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        if self.path == "/loaded":
            self.server.owner._loaded(arrived)
        self.send_response(204)
        self.end_headers()


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, family, host, owner):
        self.address_family = family
        self.owner = owner
        super().__init__((host, PORT), _Handler)


def _listening(host):
    try:
        with socket.create_connection((host, PORT), timeout=1):
            return True
    except OSError:
        return False


def _bind(family, host, owner):
    """Binds, waiting out connections of an earlier server that linger in
    TIME_WAIT without the reuse option ours has (at most the 60 s they
    last); a live listener is an error at once."""
    deadline = time.monotonic() + 65
    while True:
        try:
            return _Server(family, host, owner)
        except OSError as e:
            if e.errno != errno.EADDRINUSE or _listening(host) or time.monotonic() > deadline:
                raise
            time.sleep(0.5)


class LoadPageServer:
    """Use as a context manager; raises OSError when port 3000 is taken."""

    def __init__(self):
        self._lock = threading.Lock()
        self._event = threading.Event()
        self._arrived = None
        self._servers = [_bind(socket.AF_INET, "127.0.0.1", self)]
        try:
            self._servers.append(_bind(socket.AF_INET6, "::1", self))
        except OSError:
            pass  # no IPv6 loopback here: localhost is 127.0.0.1 alone
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def _loaded(self, arrived):
        with self._lock:
            if self._arrived is None:
                self._arrived = arrived
                self._event.set()

    def reset(self):
        with self._lock:
            self._arrived = None
            self._event.clear()

    def wait_loaded(self, timeout):
        """The monotonic time the page reported `load`, or None."""
        self._event.wait(timeout)
        with self._lock:
            return self._arrived
