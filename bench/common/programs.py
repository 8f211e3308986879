"""Starting and stopping the programs under test, each in its own session
so that the whole tree ends with it."""
import os
import signal
import subprocess
import tempfile
import time

import proc_tree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VQ_BENCH_BUILD", os.path.join(ROOT, "build/bench"))
VELQUIN = os.path.join(BUILD, "src/velquin")
INSTANCE_SOCKET = "/tmp/app_velquin_desktop_si.sock"

CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--window-size=1440,900"]


def engine_env(data_home):
    """The environment of a WebKit program: painting under Xvfb, no
    accessibility bus, and its data and cache dirs under `data_home` so runs
    never touch the user's and every program starts from the same state."""
    env = dict(os.environ, WEBKIT_DISABLE_DMABUF_RENDERER="1", NO_AT_BRIDGE="1")
    for var, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_CONFIG_HOME", "config")):
        env[var] = os.path.join(data_home, sub)
    return env


def instance_running():
    """Whether some Velquin instance listens on the machine's instance
    socket: a launch would then only hand over to it."""
    import socket
    if not os.path.exists(INSTANCE_SOCKET):
        return False
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(INSTANCE_SOCKET)
        return True
    except OSError:
        return False
    finally:
        s.close()


class Program:
    """One launch. `marker` also finds helpers that left the tree."""

    def __init__(self, argv, env, marker=None):
        self.marker = marker
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)

    def tree(self):
        return proc_tree.tree(self.process.pid, self.marker)

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        pids = self.tree()
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        deadline = time.monotonic() + 5
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") and
                                                      _not_zombie(p) for p in pids):
                time.sleep(0.05)
            deadline = time.monotonic() + 2
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        err = self.process.stderr.read().decode("utf-8", "replace")
        self.process.stderr.close()
        return err


def _not_zombie(pid):
    try:
        return proc_tree._stat_fields(pid)[0] != "Z"
    except (OSError, IndexError):
        return False


class Session:
    """Scratch state for one benchmark invocation: the engine's data dirs and
    Chromium's profile, made new here and removed at the end. The warm-up
    launch fills them, so every measured launch of every program starts with
    the same warm state."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="velquin-bench-")
        self.home = self._dir.name
        self.chromium_profile = os.path.join(self.home, "chromium-profile")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._dir.cleanup()

    def velquin(self, url):
        env = engine_env(os.path.join(self.home, "velquin"))
        env["VQ_APP_URL"] = url
        return Program([VELQUIN], env)

    def bare(self, url):
        env = engine_env(os.path.join(self.home, "bare"))
        return Program([os.path.join(BUILD, "bench/startup_memory/bare_load"), url], env)

    def chromium(self, url):
        env = dict(os.environ, NO_AT_BRIDGE="1")
        return Program(["chromium", f"--app={url}", f"--user-data-dir={self.chromium_profile}"]
                       + CHROMIUM_FLAGS, env, marker=self.chromium_profile)
