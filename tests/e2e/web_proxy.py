"""The proxy the launcher's web view sends its own requests through in the window suites and
benches (TARNEL_TEST_WEB_PROXY; loopback goes direct): for the engine what TARNEL_TEST_CONNECT_TO
is for the back end's clients. A CONNECT to a name the fakes answer is tunnelled to them; anything
else would leave loopback, so it is refused (403) and kept for `take_refused`, which the harness
checks after every case.

    proxy = WebProxy(env.get("TARNEL_TEST_CONNECT_TO"))   # started; proxy.url for the launcher
    ...
    take_refused()   # ["CONNECT example.com:443", ...] since the last call, for every proxy
    proxy.close()
"""

import socket
import socketserver
import threading

LOOPBACK_NAMES = ("localhost", "127.0.0.1", "[::1]")

_refused = []
_lock = threading.Lock()


def take_refused():
    """The requests refused since the last call (every proxy's), oldest first."""
    with _lock:
        taken = list(_refused)
        _refused.clear()
    return taken


def routes_of(connect_to):
    """{"host:port": ("127.0.0.1", port)} of a TARNEL_TEST_CONNECT_TO list ("host:port:address:port,...")."""
    routes = {}
    for item in (connect_to or "").split(","):
        parts = item.strip().split(":")
        if len(parts) == 4:
            routes[f"{parts[0]}:{parts[1]}"] = (parts[2], int(parts[3]))
    return routes


def _loopback_target(target):
    host, _, port = target.rpartition(":")
    if host in LOOPBACK_NAMES and port.isdigit():
        return (host.strip("[]"), int(port))
    return None


def _pump(source, sink):
    """Copies until `source` ends, then ends the writing half of `sink`."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            data = self.request.recv(4096)
            if not data:
                return
            head += data
        method, target = (head.split(b"\r\n", 1)[0].decode("latin-1").split() + ["", ""])[:2]
        route = (self.server.routes.get(target) or _loopback_target(target)) if method == "CONNECT" else None
        if route is None:
            with _lock:
                _refused.append(f"{method} {target}")
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        try:
            upstream = socket.create_connection(route, timeout=30)
        except OSError:
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        upstream.settimeout(None)
        with upstream:
            # A client sends nothing after its CONNECT until it has the answer, so `head` holds no more.
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            back = threading.Thread(target=_pump, args=(upstream, self.request), daemon=True)
            back.start()
            _pump(self.request, upstream)
            back.join()


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class WebProxy:
    def __init__(self, connect_to=None):
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.routes = routes_of(connect_to)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
